// PodcastStore: the episode lists of every workspace and the generations in flight, for the window's life.
// The podcast events are subscribed once for the window, so a generation that ends while another view is
// shown still clears its in-flight entry and adds its episode; events that arrive before generate_podcast
// has answered with their request id are held briefly and applied when the id is known.
import { create } from "zustand";
import type { UnlistenFn } from "../api/bridge";
import { errorText } from "../api/errors";
import { events } from "../api/events";
import { podcastApi } from "../api/podcast";
import { loadVoices, platformSpeech } from "../api/speech";
import type { Podcast, PodcastOptions, PodcastSummary } from "../api/types";
import { SpeechPlayer } from "../lib/speech_player";
import { chooseVoices } from "../lib/voices";
import { notify } from "./notify";

export interface PodcastInflight {
  request_id: string;
  workspace_id: string;
  phase: string;
  message: string;
  /** Local clock, Unix milliseconds, when the entry was made. */
  started_at: number;
}

export interface PodcastState {
  /** Workspace id → its episodes in display order (newest first). */
  byWorkspace: Record<string, PodcastSummary[]>;
  /** Workspace id → the generation running there (at most one per workspace). */
  inflight: Record<string, PodcastInflight>;

  setList: (workspaceId: string, list: PodcastSummary[]) => void;
  upsert: (summary: PodcastSummary) => void;
  remove: (workspaceId: string, episodeId: string) => void;
  startInflight: (workspaceId: string, requestId: string, phase?: string, message?: string) => void;
  updateInflight: (requestId: string, phase: string, message: string) => void;
  clearInflight: (requestId: string) => void;

  /** Loads a workspace's list; the answer is dropped (toast included) when `isCurrent` says so. */
  loadList: (workspaceId: string, isCurrent?: () => boolean) => Promise<void>;
  /** Starts a generation; false when it could not start (the toast is shown). */
  generate: (workspaceId: string, options: PodcastOptions) => Promise<boolean>;
  /** Cancels the workspace's generation; its entry is cleared whatever the back end answers. */
  cancel: (workspaceId: string) => Promise<void>;
  /** Loads one episode; null when it could not be loaded (the toast is shown). */
  loadEpisode: (workspaceId: string, episodeId: string) => Promise<Podcast | null>;
  /** Deletes one episode (the confirmation is the caller's); false when it failed (the toast is shown). */
  deleteEpisode: (workspaceId: string, episodeId: string) => Promise<boolean>;
}

function entryOf(inflight: Record<string, PodcastInflight>, requestId: string): PodcastInflight | undefined {
  return Object.values(inflight).find((e) => e.request_id === requestId);
}

/** What arrived for a request id this window does not hold (yet): its last progress, or that it ended. */
interface Held {
  at: number;
  progress?: { phase: string; message: string };
  ended?: boolean;
}

/** How long events of a request not yet known are kept, and for how many requests at most. */
export const EARLY_EVENT_TTL_MS = 15000;
const EARLY_EVENT_CAP = 64;
const early = new Map<string, Held>();
// Workspaces whose generate_podcast has not answered yet (a second submit then starts nothing).
const starting = new Set<string>();

function hold(requestId: string, change: Omit<Held, "at">) {
  const now = Date.now();
  for (const [id, h] of early) if (now - h.at >= EARLY_EVENT_TTL_MS) early.delete(id);
  const prior = early.get(requestId);
  if (!prior && early.size >= EARLY_EVENT_CAP) early.delete(early.keys().next().value!);
  early.set(requestId, { ...prior, ...change, at: now });
}

function takeHeld(requestId: string): Held | undefined {
  const held = early.get(requestId);
  early.delete(requestId);
  return held && Date.now() - held.at < EARLY_EVENT_TTL_MS ? held : undefined;
}

export const usePodcastStore = create<PodcastState>((set, get) => ({
  byWorkspace: {},
  inflight: {},

  setList: (workspaceId, list) => set((s) => ({ byWorkspace: { ...s.byWorkspace, [workspaceId]: [...list] } })),

  upsert: (summary) =>
    set((s) => {
      const list = s.byWorkspace[summary.workspace_id] ?? [];
      const at = list.findIndex((e) => e.id === summary.id);
      const next = at >= 0 ? list.map((e, i) => (i === at ? summary : e)) : [summary, ...list];
      return { byWorkspace: { ...s.byWorkspace, [summary.workspace_id]: next } };
    }),

  remove: (workspaceId, episodeId) =>
    set((s) => {
      const list = s.byWorkspace[workspaceId];
      if (!list) return s;
      return { byWorkspace: { ...s.byWorkspace, [workspaceId]: list.filter((e) => e.id !== episodeId) } };
    }),

  startInflight: (workspaceId, requestId, phase = "preparing", message = "Starting…") =>
    set((s) => ({
      inflight: {
        ...s.inflight,
        [workspaceId]: { request_id: requestId, workspace_id: workspaceId, phase, message, started_at: Date.now() },
      },
    })),

  updateInflight: (requestId, phase, message) =>
    set((s) => {
      const entry = entryOf(s.inflight, requestId);
      if (!entry) return s;
      return { inflight: { ...s.inflight, [entry.workspace_id]: { ...entry, phase, message } } };
    }),

  clearInflight: (requestId) =>
    set((s) => {
      const entry = entryOf(s.inflight, requestId);
      if (!entry) return s;
      const inflight = { ...s.inflight };
      delete inflight[entry.workspace_id];
      return { inflight };
    }),

  loadList: async (workspaceId, isCurrent = () => true) => {
    try {
      const list = await podcastApi.list(workspaceId);
      if (isCurrent()) get().setList(workspaceId, list);
    } catch (err) {
      if (isCurrent()) notify({ variant: "error", title: "Could not load podcasts", description: errorText(err) });
    }
  },

  generate: async (workspaceId, options) => {
    if (get().inflight[workspaceId] || starting.has(workspaceId)) return false;
    starting.add(workspaceId);
    let requestId: string;
    try {
      requestId = (await podcastApi.generate(workspaceId, options)).request_id;
    } catch (err) {
      notify({ variant: "error", title: "Could not start generation", description: errorText(err) });
      return false;
    } finally {
      starting.delete(workspaceId);
    }
    const held = takeHeld(requestId);
    // The job may already have ended (a workspace without chunks fails at once): no entry then.
    if (held?.ended) return true;
    get().startInflight(workspaceId, requestId, "preparing", "Starting…");
    if (held?.progress) get().updateInflight(requestId, held.progress.phase, held.progress.message);
    return true;
  },

  cancel: async (workspaceId) => {
    const entry = get().inflight[workspaceId];
    if (!entry) return;
    try {
      await podcastApi.cancel(entry.request_id);
    } catch {
      // The entry goes all the same, so the form is usable at once.
    }
    get().clearInflight(entry.request_id);
  },

  loadEpisode: async (workspaceId, episodeId) => {
    try {
      return await podcastApi.get(workspaceId, episodeId);
    } catch (err) {
      notify({ variant: "error", title: "Could not load episode", description: errorText(err) });
      return null;
    }
  },

  deleteEpisode: async (workspaceId, episodeId) => {
    try {
      await podcastApi.delete(workspaceId, episodeId);
    } catch (err) {
      notify({ variant: "error", title: "Could not delete episode", description: errorText(err) });
      return false;
    }
    get().remove(workspaceId, episodeId);
    notify({ variant: "success", title: "Episode deleted" });
    return true;
  },
}));

/** An episode player over the window's speech synthesis (one that says it is unsupported without one). */
export function createEpisodePlayer(): SpeechPlayer<SpeechSynthesisVoice> {
  return new SpeechPlayer(platformSpeech());
}

/** Gives the player its host and expert voices once the platform lists its voices, unless it has gone. */
export async function loadEpisodeVoices(
  player: SpeechPlayer<SpeechSynthesisVoice>,
  isCurrent: () => boolean,
): Promise<void> {
  if (player.snapshot.unsupported) return;
  const voices = await loadVoices();
  if (isCurrent()) player.setVoices(chooseVoices(voices), voices.length > 0);
}

/** True when this window holds an in-flight entry for the request. */
function known(requestId: string): boolean {
  return entryOf(usePodcastStore.getState().inflight, requestId) !== undefined;
}

let installed: Promise<void> | null = null;

/** Subscribes the three podcast events once for the window's life. */
export function installPodcastSubscriptions(): Promise<void> {
  installed ??= (async () => {
    const s = () => usePodcastStore.getState();
    const unlisten: UnlistenFn[] = await Promise.all([
      events.onPodcastProgress((p) => {
        if (known(p.request_id)) s().updateInflight(p.request_id, p.phase, p.message);
        else hold(p.request_id, { progress: { phase: p.phase, message: p.message } });
      }),
      events.onPodcastComplete((p) => {
        if (known(p.request_id)) s().clearInflight(p.request_id);
        else hold(p.request_id, { ended: true });
        // A late completion (the entry was already cancelled) still brings its episode.
        if (p.podcast && typeof p.podcast.workspace_id === "string") s().upsert(p.podcast);
        notify({ variant: "success", title: "Episode ready", description: p.podcast?.title });
      }),
      events.onPodcastError((p) => {
        if (known(p.request_id)) s().clearInflight(p.request_id);
        else hold(p.request_id, { ended: true });
        // Only Cancel stops a generation, so a cancelled one is the user's choice, not a failure.
        if (p.kind === "cancelled") return;
        notify({ variant: "error", title: "Podcast generation failed", description: p.error });
      }),
    ]);
    void unlisten; // kept for the window's life
  })().catch((err) => {
    installed = null;
    throw err;
  });
  return installed;
}

/** For tests: forgets the subscriptions, the held events and every list and entry. */
export function resetPodcastStoreForTests(): void {
  installed = null;
  early.clear();
  starting.clear();
  usePodcastStore.setState({ byWorkspace: {}, inflight: {} });
}
