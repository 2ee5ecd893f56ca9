// The knowledge graph view's state for the whole life of the window: per workspace the passage graph, the
// entity graph, selections, the chat pulse and the running extraction; chunk summaries by chunk id.
import { create } from "zustand";
import { events } from "../api/events";
import type { ChunkGraph, KgExtractStats, KgGraph, KgProgress } from "../api/types";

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

export const useGraphStore = create<GraphState>((set) => ({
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
