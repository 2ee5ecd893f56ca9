// ChatStore: one conversation per workspace for the window's life. The chat events are subscribed once for
// the window, so an answer keeps streaming while another view is shown; events that arrive before `ask` has
// returned its request id are held briefly and applied when the request is attached. Answer pieces are
// applied at most once per frame.
import { create } from "zustand";
import { chatApi } from "../api/chat";
import { errorText } from "../api/errors";
import { events } from "../api/events";
import type { UnlistenFn } from "../api/bridge";
import { baseName } from "../api/format";
import { sourcesApi } from "../api/sources";
import type { ChatCitation, ChatMessage } from "../api/types";
import { notify } from "./notify";

/** The citation record as the back end sends it ([n] in the answer). */
export type Citation = Omit<ChatCitation, "chunk_id"> & { n: number; chunk_id: string | number };

export interface ChatTurn {
  id: string;
  role: "user" | "assistant";
  content: string;
  streaming?: boolean;
  citations?: Citation[];
  error?: string;
  /** The user stopped this answer; it keeps the text received so far. */
  stopped?: boolean;
}

/** The question a workspace is waiting on: its answer turn and, once `ask` has returned, its request id. */
export interface PendingAsk {
  turnId: string;
  requestId: string | null;
}

type Buffered =
  | { at: number; kind: "token"; token: string }
  | { at: number; kind: "citations"; citations: Citation[] }
  | { at: number; kind: "done" }
  | { at: number; kind: "error"; error: string; cancelled: boolean };

/** How long events of a not yet attached request are kept, and how many at most. */
export const EARLY_EVENT_TTL_MS = 15000;
const EARLY_EVENT_CAP = 5000;

export interface ChatState {
  byWorkspace: Record<string, ChatTurn[]>;
  /** request id -> workspace id, for answers still expected. */
  inflight: Record<string, string>;
  /** workspace id -> the question in flight there (one at a time per workspace). */
  pending: Record<string, PendingAsk>;
  start: (workspaceId: string, question: string) => { userId: string; assistantId: string };
  attachRequest: (workspaceId: string, turnId: string, requestId: string) => void;
  appendToken: (requestId: string, token: string) => void;
  setCitations: (requestId: string, citations: Citation[]) => void;
  finish: (requestId: string) => void;
  fail: (requestId: string, error: string) => void;
  /** Marks an answer stopped whose end came before the error that follows a stop; false when none was. */
  failStopped: (requestId: string, error: string) => boolean;
  /** Ends an answer the user stopped (or the back end cancelled): stopped, not failed. */
  endStopped: (requestId: string) => void;
  failLocal: (workspaceId: string, turnId: string, error: string) => void;
  clear: (workspaceId: string) => void;
  /** Starts a question: adds the turns, calls ask and attaches its id; resolves with the error text on rejection. */
  ask: (workspaceId: string, question: string, history: ChatMessage[]) => Promise<string | null>;
  /** Asks in the workspace's conversation, its earlier turns as history; a refusal is told. */
  send: (workspaceId: string, question: string) => Promise<void>;
  /** Asks the back end to stop the workspace's answer; the turn ends through its chat:error. */
  stop: (workspaceId: string) => void;
  /** Opens a cited file in the system's default application; when the system cannot, says so. */
  openSource: (path: string, page?: number | null) => Promise<void>;
  /** A cited PDF's bytes for the preview; rejects with the back end's error. */
  readPdfBytes: (path: string) => Promise<Uint8Array>;
  /** A cited PDF's size in bytes; rejects with the back end's error (the same checks as its bytes). */
  readPdfSize: (path: string) => Promise<number>;
  /** The bytes of a cited PDF from `begin` up to `end` (exclusive); rejects with the back end's error. */
  readPdfRange: (path: string, begin: number, end: number) => Promise<Uint8Array>;
  /** Writes an exported transcript to `path`, a file the user picked; rejects with the back end's error. */
  writeTranscript: (path: string, text: string) => Promise<void>;
}

export function newTurnId(prefix: "u_" | "a_"): string {
  return prefix + Math.random().toString(36).slice(2);
}

/** The earlier turns sent with a question: questions, and answers that got text and did not fail. */
export function historyOf(turns: ChatTurn[]): ChatMessage[] {
  return turns
    .filter((t) => !t.error && !t.stopped && (t.role === "user" || t.content !== ""))
    .map((t) => ({ role: t.role, content: t.content }));
}

// request id -> answer turn id (not observable: views never read it).
const turnOfRequest = new Map<string, string>();
// Requests the user pressed Stop for, while they run.
const stopping = new Set<string>();
// Answer turns whose Stop came before `ask` returned the request id: stopped as soon as it arrives.
const stopBeforeId = new Set<string>();
// Stopped requests whose "chat:done" has ended the turn: the back end follows it with "chat:error"
// (kind cancelled), which is shown on that turn. Kept a few seconds.
const endedByStop = new Map<string, { workspaceId: string; turnId: string; at: number }>();
const STOPPED_ERROR_WAIT_MS = 10_000;
// Events of requests not attached yet, by request id.
const early = new Map<string, Buffered[]>();
let earlyCount = 0;

function pruneEarly(now: number) {
  for (const [id, list] of early) {
    const kept = list.filter((e) => now - e.at < EARLY_EVENT_TTL_MS);
    earlyCount -= list.length - kept.length;
    if (kept.length === 0) early.delete(id);
    else if (kept.length !== list.length) early.set(id, kept);
  }
}

function hold(requestId: string, event: Buffered) {
  pruneEarly(event.at);
  if (earlyCount >= EARLY_EVENT_CAP) return;
  const list = early.get(requestId) ?? [];
  list.push(event);
  early.set(requestId, list);
  earlyCount++;
}

function updateTurn(
  byWorkspace: Record<string, ChatTurn[]>,
  workspaceId: string,
  turnId: string,
  change: (t: ChatTurn) => ChatTurn,
): Record<string, ChatTurn[]> {
  const turns = byWorkspace[workspaceId];
  if (!turns) return byWorkspace;
  const at = turns.findIndex((t) => t.id === turnId);
  if (at < 0) return byWorkspace;
  const next = turns.slice();
  next[at] = change(turns[at]);
  return { ...byWorkspace, [workspaceId]: next };
}

function without<V>(map: Record<string, V>, key: string): Record<string, V> {
  if (!(key in map)) return map;
  const next = { ...map };
  delete next[key];
  return next;
}

export const useChatStore = create<ChatState>((set, get) => {
  /** Where a known request writes: its workspace and answer turn, or null. */
  const target = (requestId: string) => {
    const workspaceId = get().inflight[requestId];
    const turnId = turnOfRequest.get(requestId);
    return workspaceId !== undefined && turnId !== undefined ? { workspaceId, turnId } : null;
  };

  /** Ends a request: both maps lose it, and its workspace is no longer waiting on it. */
  const end = (requestId: string, change: (t: ChatTurn) => ChatTurn) => {
    const known = target(requestId);
    turnOfRequest.delete(requestId);
    set((s) => {
      const byWorkspace = known ? updateTurn(s.byWorkspace, known.workspaceId, known.turnId, change) : s.byWorkspace;
      const wsId = known?.workspaceId ?? s.inflight[requestId];
      const pending =
        wsId !== undefined && s.pending[wsId]?.requestId === requestId ? without(s.pending, wsId) : s.pending;
      return { byWorkspace, inflight: without(s.inflight, requestId), pending };
    });
  };

  return {
    byWorkspace: {},
    inflight: {},
    pending: {},

    start: (workspaceId, question) => {
      const userId = newTurnId("u_");
      const assistantId = newTurnId("a_");
      set((s) => ({
        byWorkspace: {
          ...s.byWorkspace,
          [workspaceId]: [
            ...(s.byWorkspace[workspaceId] ?? []),
            { id: userId, role: "user", content: question },
            { id: assistantId, role: "assistant", content: "", streaming: true },
          ],
        },
      }));
      return { userId, assistantId };
    },

    attachRequest: (workspaceId, turnId, requestId) => {
      turnOfRequest.set(requestId, turnId);
      set((s) => ({
        inflight: { ...s.inflight, [requestId]: workspaceId },
        pending:
          s.pending[workspaceId]?.turnId === turnId
            ? { ...s.pending, [workspaceId]: { turnId, requestId } }
            : s.pending,
      }));
      // Events that came before the id was known are applied now, in arrival order.
      const held = early.get(requestId);
      if (!held) return;
      early.delete(requestId);
      earlyCount -= held.length;
      const state = get();
      for (const e of held) {
        if (e.kind === "token") state.appendToken(requestId, e.token);
        else if (e.kind === "citations") state.setCitations(requestId, e.citations);
        else if (e.kind === "done") state.finish(requestId);
        else if (e.cancelled || stopping.has(requestId)) state.endStopped(requestId);
        else {
          state.fail(requestId, e.error);
          notify({ variant: "error", title: "Chat failed", description: e.error });
        }
      }
    },

    appendToken: (requestId, token) => {
      const known = target(requestId);
      if (!known) return;
      set((s) => ({
        byWorkspace: updateTurn(s.byWorkspace, known.workspaceId, known.turnId, (t) => ({
          ...t,
          content: t.content + token,
        })),
      }));
    },

    setCitations: (requestId, citations) => {
      const known = target(requestId);
      if (!known) return;
      set((s) => ({
        byWorkspace: updateTurn(s.byWorkspace, known.workspaceId, known.turnId, (t) => ({ ...t, citations })),
      }));
    },

    finish: (requestId) => {
      const known = target(requestId);
      if (stopping.delete(requestId) && known) {
        const at = Date.now();
        for (const [id, e] of endedByStop) if (at - e.at >= STOPPED_ERROR_WAIT_MS) endedByStop.delete(id);
        endedByStop.set(requestId, { ...known, at });
      }
      end(requestId, (t) => ({ ...t, streaming: false }));
    },

    failStopped: (requestId, _error) => {
      const stopped = endedByStop.get(requestId);
      if (!stopped) return false;
      endedByStop.delete(requestId);
      set((s) => ({
        byWorkspace: updateTurn(s.byWorkspace, stopped.workspaceId, stopped.turnId, (t) => ({ ...t, stopped: true })),
      }));
      return true;
    },

    endStopped: (requestId) => {
      stopping.delete(requestId);
      end(requestId, (t) => ({ ...t, streaming: false, stopped: true }));
    },

    fail: (requestId, error) => {
      stopping.delete(requestId);
      end(requestId, (t) => ({ ...t, streaming: false, error }));
    },

    failLocal: (workspaceId, turnId, error) =>
      set((s) => ({
        byWorkspace: updateTurn(s.byWorkspace, workspaceId, turnId, (t) => ({ ...t, streaming: false, error })),
        pending: s.pending[workspaceId]?.turnId === turnId ? without(s.pending, workspaceId) : s.pending,
      })),

    clear: (workspaceId) => set((s) => ({ byWorkspace: { ...s.byWorkspace, [workspaceId]: [] } })),

    ask: async (workspaceId, question, history) => {
      const { assistantId } = get().start(workspaceId, question);
      set((s) => ({ pending: { ...s.pending, [workspaceId]: { turnId: assistantId, requestId: null } } }));
      try {
        const { request_id } = await chatApi.ask({ workspace_id: workspaceId, question, history });
        const stopNow = stopBeforeId.delete(assistantId);
        if (stopNow) stopping.add(request_id);
        get().attachRequest(workspaceId, assistantId, request_id);
        if (stopNow && get().inflight[request_id] !== undefined) void chatApi.cancel(request_id).catch(() => undefined);
        return null;
      } catch (err) {
        const text = errorText(err);
        stopBeforeId.delete(assistantId);
        get().failLocal(workspaceId, assistantId, text);
        return text;
      }
    },

    send: async (workspaceId, question) => {
      if (question === "") return;
      const history = historyOf(get().byWorkspace[workspaceId] ?? []);
      const failure = await get().ask(workspaceId, question, history);
      if (failure !== null) notify({ variant: "error", title: "Could not start chat", description: failure });
    },

    stop: (workspaceId) => {
      const pending = get().pending[workspaceId];
      if (!pending) return;
      const requestId = pending.requestId;
      if (!requestId) {
        // `ask` has not answered yet: the stop is sent as soon as the request id arrives.
        stopBeforeId.add(pending.turnId);
        return;
      }
      stopping.add(requestId);
      void chatApi.cancel(requestId).catch(() => undefined);
    },

    openSource: async (path, page = null) => {
      try {
        await sourcesApi.open(path, page);
      } catch (err) {
        notify({ variant: "error", title: `Couldn't open ${baseName(path)}`, description: errorText(err) });
      }
    },

    readPdfBytes: (path) => sourcesApi.readPdfBytes(path),
    readPdfSize: (path) => sourcesApi.readPdfSize(path),
    readPdfRange: (path, begin, end) => sourcesApi.readPdfRange(path, begin, end - begin),

    writeTranscript: (path, text) => chatApi.exportWrite(path, text),
  };
});

// Answer pieces of attached requests waiting for the next frame, by request id, in arrival order. A model
// can send hundreds of pieces in a burst; applying each one re-renders the answer's Markdown, and the
// backlog would hold the last words back by as much. One store update per frame shows the same text.
const queuedTokens = new Map<string, string>();
let flushPlanned = false;
/** How long queued pieces wait at most when the page draws no frames (a hidden window). */
const NO_FRAME_FLUSH_MS = 100;

/** Applies every queued answer piece now; an end, an error or citations call it before they apply. */
export function flushChatTokens(): void {
  flushPlanned = false;
  if (queuedTokens.size === 0) return;
  const batch = [...queuedTokens];
  queuedTokens.clear();
  const state = useChatStore.getState();
  for (const [requestId, text] of batch) state.appendToken(requestId, text);
}

function queueToken(requestId: string, token: string) {
  queuedTokens.set(requestId, (queuedTokens.get(requestId) ?? "") + token);
  if (flushPlanned) return;
  flushPlanned = true;
  const timer = setTimeout(flushChatTokens, NO_FRAME_FLUSH_MS);
  if (typeof requestAnimationFrame === "function") {
    requestAnimationFrame(() => {
      clearTimeout(timer);
      flushChatTokens();
    });
  }
}

/** Routes one chat event: to its request when attached, else into the early buffer. */
function route(requestId: string, event: Buffered, apply: () => void) {
  if (turnOfRequest.has(requestId)) apply();
  else hold(requestId, event);
}

let installed: Promise<void> | null = null;

/** Subscribes the four chat events once for the window's life. */
export function installChatSubscriptions(): Promise<void> {
  installed ??= (async () => {
    const s = () => useChatStore.getState();
    const unlisten: UnlistenFn[] = await Promise.all([
      events.onChatToken((p) =>
        route(p.request_id, { at: Date.now(), kind: "token", token: p.token }, () =>
          queueToken(p.request_id, p.token),
        ),
      ),
      events.onChatCitations((p) => {
        const citations = p.citations as unknown as Citation[];
        flushChatTokens();
        route(p.request_id, { at: Date.now(), kind: "citations", citations }, () =>
          s().setCitations(p.request_id, citations),
        );
      }),
      events.onChatDone((p) => {
        flushChatTokens();
        route(p.request_id, { at: Date.now(), kind: "done" }, () => s().finish(p.request_id));
      }),
      events.onChatError((p) => {
        flushChatTokens();
        // A stopped answer ends with "chat:done" and then this error: the ended turn shows it was stopped.
        // A stop by the user is not a failure, so no error toast.
        if (s().failStopped(p.request_id, p.error)) return;
        const cancelled = p.kind === "cancelled";
        route(p.request_id, { at: Date.now(), kind: "error", error: p.error, cancelled }, () => {
          if (cancelled || stopping.has(p.request_id)) {
            s().endStopped(p.request_id);
            return;
          }
          s().fail(p.request_id, p.error);
          notify({ variant: "error", title: "Chat failed", description: p.error });
        });
      }),
    ]);
    void unlisten; // kept for the window's life
  })().catch((err) => {
    installed = null;
    throw err;
  });
  return installed;
}

/** For tests: forgets the subscriptions, the held events and the request map. */
export function resetChatStoreForTests(): void {
  installed = null;
  queuedTokens.clear();
  flushPlanned = false;
  turnOfRequest.clear();
  stopping.clear();
  stopBeforeId.clear();
  endedByStop.clear();
  early.clear();
  earlyCount = 0;
  useChatStore.setState({ byWorkspace: {}, inflight: {}, pending: {} });
}
