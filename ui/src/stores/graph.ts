// The knowledge graph view's state for the whole life of the window: per workspace the passage graph, the
// entity graph, selections, the chat pulse and the running extraction; chunk summaries by chunk id. Its
// commands build and load the graphs, run the extraction and ask for summaries; failures are told as
// toasts.
import { create } from "zustand";
import { chatApi } from "../api/chat";
import { errorText } from "../api/errors";
import { events } from "../api/events";
import { graphApi } from "../api/graph";
import { kgApi } from "../api/kg";
import type { ChunkGraph, KgEntityChunk, KgExtractStats, KgGraph, KgProgress } from "../api/types";
import { notify } from "./notify";
import { useWorkspacesStore } from "./workspaces";

export type GraphViewMode = "embeddings" | "kg";

export interface GraphPulse {
  id: number;
  activeNodeIds: number[];
  startedAt: number;
}

export interface ChunkSummaryState {
  status: "loading" | "ready" | "error";
  text: string;
}

type ByWorkspace<T> = Record<string, T>;

export interface GraphState {
  byWorkspace: ByWorkspace<ChunkGraph>;
  selected: ByWorkspace<number | null>;
  pulse: ByWorkspace<GraphPulse | null>;
  building: ByWorkspace<boolean>;
  errors: ByWorkspace<string | null>;
  summaries: Record<number, ChunkSummaryState>;
  viewMode: ByWorkspace<GraphViewMode>;
  kgByWorkspace: ByWorkspace<KgGraph>;
  kgBuilding: ByWorkspace<boolean>;
  kgErrors: ByWorkspace<string | null>;
  kgSelected: ByWorkspace<number | null>;
  kgExtraction: ByWorkspace<KgProgress | null>;

  setGraph: (workspaceId: string, graph: ChunkGraph) => void;
  selectNode: (workspaceId: string, chunkId: number | null) => void;
  fire: (workspaceId: string, chunkIds: number[]) => void;
  clearPulse: (workspaceId: string) => void;
  setBuilding: (workspaceId: string, building: boolean) => void;
  setError: (workspaceId: string, error: string | null) => void;
  setSummary: (chunkId: number, summary: ChunkSummaryState) => void;
  clearSummary: (chunkId: number) => void;
  setViewMode: (workspaceId: string, mode: GraphViewMode) => void;
  setKgGraph: (workspaceId: string, graph: KgGraph) => void;
  invalidateKg: (workspaceId: string) => void;
  selectEntity: (workspaceId: string, entityId: number | null) => void;
  setKgBuilding: (workspaceId: string, building: boolean) => void;
  setKgError: (workspaceId: string, error: string | null) => void;
  setKgExtraction: (workspaceId: string, progress: KgProgress | null) => void;

  /** Loads what the mode shows when nothing is stored or under way for it. */
  ensureLoaded: (workspaceId: string, mode: GraphViewMode) => void;
  buildPassageGraph: (workspaceId: string) => Promise<void>;
  loadKnowledgeGraph: (workspaceId: string) => Promise<void>;
  /** Starts an extraction; its progress and end arrive as events, only a failure is handled here. */
  startExtraction: (workspaceId: string, force: boolean) => Promise<void>;
  cancelExtraction: (workspaceId: string) => Promise<void>;
  /** Asks first (the page's confirm may answer through a promise); clears only after a yes. */
  clearKnowledgeGraph: (workspaceId: string, confirm: (question: string) => boolean | Promise<boolean>) => Promise<void>;
  requestSummary: (workspaceId: string, chunkId: number) => Promise<void>;
  /** The passages that mention an entity; null when they could not be read (told while `isCurrent`). */
  loadMentions: (workspaceId: string, entityId: number, isCurrent?: () => boolean) => Promise<KgEntityChunk[] | null>;
  /**
   * While a graph view is shown: a finished extraction is announced, and its entity graph loaded again at
   * once when the active workspace shows it. Returns the function that stops it.
   */
  followCompletions: () => () => void;
}

// Pulse ids count from 0 for the life of the page.
let pulseCounter = 0;

function put<T>(map: ByWorkspace<T>, key: string, value: T): ByWorkspace<T> {
  return { ...map, [key]: value };
}

function without<T>(map: Record<string | number, T>, key: string | number): Record<string | number, T> {
  if (!(key in map)) return map;
  const next = { ...map };
  delete next[key];
  return next;
}

const always = () => true;

/** The description of the "Knowledge graph ready" toast. */
export function completionDescription(stats: KgExtractStats): string {
  const failed = stats.failed > 0 ? `, ${stats.failed} failed` : "";
  return `${stats.new_entities} new entities, ${stats.new_relations} new relations${failed}.`;
}

export const useGraphStore = create<GraphState>((set, get) => ({
  byWorkspace: {},
  selected: {},
  pulse: {},
  building: {},
  errors: {},
  summaries: {},
  viewMode: {},
  kgByWorkspace: {},
  kgBuilding: {},
  kgErrors: {},
  kgSelected: {},
  kgExtraction: {},

  setGraph: (ws, graph) =>
    set((s) => ({ byWorkspace: put(s.byWorkspace, ws, graph), errors: put(s.errors, ws, null) })),
  selectNode: (ws, id) => set((s) => ({ selected: put(s.selected, ws, id) })),
  fire: (ws, ids) => {
    if (ids.length === 0) return;
    pulseCounter += 1;
    const pulse: GraphPulse = { id: pulseCounter, activeNodeIds: [...ids], startedAt: Date.now() };
    set((s) => ({ pulse: put(s.pulse, ws, pulse) }));
  },
  clearPulse: (ws) => set((s) => ({ pulse: put(s.pulse, ws, null) })),
  setBuilding: (ws, v) => set((s) => ({ building: put(s.building, ws, v) })),
  setError: (ws, v) => set((s) => ({ errors: put(s.errors, ws, v) })),
  setSummary: (id, v) => set((s) => ({ summaries: { ...s.summaries, [id]: v } })),
  clearSummary: (id) => set((s) => ({ summaries: without(s.summaries, id) as Record<number, ChunkSummaryState> })),
  setViewMode: (ws, mode) => set((s) => ({ viewMode: put(s.viewMode, ws, mode) })),
  setKgGraph: (ws, graph) =>
    set((s) => ({ kgByWorkspace: put(s.kgByWorkspace, ws, graph), kgErrors: put(s.kgErrors, ws, null) })),
  invalidateKg: (ws) => set((s) => ({ kgByWorkspace: without(s.kgByWorkspace, ws) as ByWorkspace<KgGraph> })),
  selectEntity: (ws, id) => set((s) => ({ kgSelected: put(s.kgSelected, ws, id) })),
  setKgBuilding: (ws, v) => set((s) => ({ kgBuilding: put(s.kgBuilding, ws, v) })),
  setKgError: (ws, v) => set((s) => ({ kgErrors: put(s.kgErrors, ws, v) })),
  setKgExtraction: (ws, v) => set((s) => ({ kgExtraction: put(s.kgExtraction, ws, v) })),

  ensureLoaded: (ws, mode) => {
    const s = get();
    if (mode === "embeddings" && !s.byWorkspace[ws] && !s.building[ws]) void s.buildPassageGraph(ws);
    if (mode === "kg" && !s.kgByWorkspace[ws] && !s.kgBuilding[ws]) void s.loadKnowledgeGraph(ws);
  },

  buildPassageGraph: async (ws) => {
    get().setBuilding(ws, true);
    get().setError(ws, null);
    try {
      const graph = await graphApi.build({ workspace_id: ws, k_neighbours: 6, min_similarity: 0.55 });
      get().setGraph(ws, graph);
    } catch (err) {
      const text = errorText(err);
      get().setError(ws, text);
      notify({ variant: "error", title: "Couldn't build the graph", description: text });
    } finally {
      get().setBuilding(ws, false);
    }
  },

  loadKnowledgeGraph: async (ws) => {
    get().setKgBuilding(ws, true);
    get().setKgError(ws, null);
    try {
      get().setKgGraph(ws, await kgApi.build(ws));
    } catch (err) {
      const text = errorText(err);
      get().setKgError(ws, text);
      notify({ variant: "error", title: "Couldn't build the knowledge graph", description: text });
    } finally {
      get().setKgBuilding(ws, false);
    }
  },

  startExtraction: async (ws, force) => {
    get().setKgExtraction(ws, {
      workspace_id: ws,
      total: 0,
      processed: 0,
      new_entities: 0,
      new_relations: 0,
      failed: 0,
      current_file: null,
    });
    try {
      await kgApi.extract(ws, force);
    } catch (err) {
      get().setKgExtraction(ws, null);
      notify({ variant: "error", title: "Extraction failed", description: errorText(err) });
    }
  },

  cancelExtraction: async (ws) => {
    try {
      await kgApi.cancel(ws);
      get().setKgExtraction(ws, null);
    } catch (err) {
      notify({ variant: "error", title: "Couldn't cancel", description: errorText(err) });
    }
  },

  clearKnowledgeGraph: async (ws, confirm) => {
    const yes = await confirm("Clear the extracted knowledge graph? You can re-extract it later.");
    if (yes !== true) return;
    try {
      await kgApi.clear(ws);
      get().invalidateKg(ws);
      notify({ variant: "info", title: "Knowledge graph cleared" });
    } catch (err) {
      notify({ variant: "error", title: "Clear failed", description: errorText(err) });
    }
  },

  requestSummary: async (ws, chunkId) => {
    get().setSummary(chunkId, { status: "loading", text: "" });
    try {
      const { summary } = await chatApi.summarizeChunk({ workspace_id: ws, chunk_id: chunkId });
      get().setSummary(chunkId, { status: "ready", text: summary ? summary : "(empty response)" });
    } catch (err) {
      const text = errorText(err);
      get().setSummary(chunkId, { status: "error", text });
      notify({ variant: "error", title: "Couldn't summarize chunk", description: text });
    }
  },

  loadMentions: async (ws, entityId, isCurrent = always) => {
    try {
      return await kgApi.entityChunks(ws, entityId);
    } catch (err) {
      if (isCurrent()) notify({ variant: "error", title: "Couldn't load mentions", description: errorText(err) });
      return null;
    }
  },

  followCompletions: () =>
    onKgCompletion(({ workspace_id, stats }) => {
      notify({ variant: "success", title: "Knowledge graph ready", description: completionDescription(stats) });
      const activeId = useWorkspacesStore.getState().activeId;
      if (workspace_id === activeId && viewModeOf(get(), workspace_id) === "kg") void get().loadKnowledgeGraph(workspace_id);
    }),
}));

/** The mode shown for a workspace ("embeddings" until the user picks another). */
export function viewModeOf(state: GraphState, workspaceId: string): GraphViewMode {
  return state.viewMode[workspaceId] ?? "embeddings";
}

/** A finished extraction, as the window-lifetime subscription hands it on to whoever shows it. */
export interface KgCompletion {
  workspace_id: string;
  stats: KgExtractStats;
}

type CompletionListener = (completion: KgCompletion) => void;
const completionListeners = new Set<CompletionListener>();

/** Lets a shown view react to a finished extraction (toast, reload); returns the function that stops it. */
export function onKgCompletion(listener: CompletionListener): () => void {
  completionListeners.add(listener);
  return () => completionListeners.delete(listener);
}

/** Applies a finished extraction to the store, then tells the listeners. */
export function applyKgCompletion(completion: KgCompletion): void {
  const store = useGraphStore.getState();
  store.setKgExtraction(completion.workspace_id, null);
  store.invalidateKg(completion.workspace_id);
  for (const listener of [...completionListeners]) listener(completion);
}

/** The chat's in-flight requests as the pulse needs them. */
export interface InFlightRequests {
  /** The workspace of an in-flight request, or null when it is not in flight. */
  lookup: (requestId: string) => string | null;
  /** Calls `listener` after every change of the chat's state; returns the function that stops it. */
  subscribe: (listener: () => void) => () => void;
}

/** How long citations of a request not yet known to the chat are kept, and how many requests at most. */
export const EARLY_CITATIONS_TTL_MS = 15000;
const EARLY_CITATIONS_CAP = 64;

/**
 * Window-lifetime subscriptions: extraction progress and completion reach the store whichever view is
 * shown, and the chat's citations make the cited passages pulse. Citations can arrive before `ask` has
 * answered with its request id; they are held until the chat knows the request (or dropped after a while).
 * Resolves with the function that stops everything.
 */
export async function installGraphSubscriptions(chat: InFlightRequests): Promise<() => void> {
  const early = new Map<string, { at: number; chunkIds: number[] }>();
  const fireKnown = () => {
    if (early.size === 0) return;
    const now = Date.now();
    for (const [requestId, held] of early) {
      const workspaceId = chat.lookup(requestId);
      if (workspaceId !== null) {
        early.delete(requestId);
        useGraphStore.getState().fire(workspaceId, held.chunkIds);
      } else if (now - held.at >= EARLY_CITATIONS_TTL_MS) {
        early.delete(requestId);
      }
    }
  };
  const stopWatchingChat = chat.subscribe(fireKnown);
  const stops = await Promise.all([
    events.onKgProgress((progress) => useGraphStore.getState().setKgExtraction(progress.workspace_id, progress)),
    events.onKgComplete((payload) => applyKgCompletion(payload)),
    events.onChatCitations(({ request_id, citations }) => {
      if (!Array.isArray(citations) || citations.length === 0) return;
      const chunkIds = citations.map((c) => c.chunk_id);
      const workspaceId = chat.lookup(request_id);
      if (workspaceId !== null) {
        useGraphStore.getState().fire(workspaceId, chunkIds);
        return;
      }
      if (early.size >= EARLY_CITATIONS_CAP) early.delete(early.keys().next().value!);
      early.set(request_id, { at: Date.now(), chunkIds });
    }),
  ]);
  return () => {
    stopWatchingChat();
    stops.forEach((stop) => stop());
  };
}
