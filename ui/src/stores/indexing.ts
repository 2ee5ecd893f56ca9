// IndexingStore: the index runs of every workspace for the window's life (progress, failed files, watcher
// batches, watching flags). The indexing events are subscribed once for the window, so a run started on
// the workspaces view keeps its state while another view is shown; a run that fails or is cancelled
// clears its progress, and a cancel asked for by the user is reported as cancelled, not as a failure.
import { create } from "zustand";
import type { UnlistenFn } from "../api/bridge";
import { errorText } from "../api/errors";
import { events } from "../api/events";
import { indexingApi } from "../api/indexing";
import type { IndexProgress, IndexStats, Workspace } from "../api/types";
import { watcherApi } from "../api/watcher";
import { workspacesApi } from "../api/workspaces";
import { notify } from "./notify";
import { useWorkspacesStore } from "./workspaces";

/** The progress record of a run, with the fields the cards read. */
export type RunProgress = IndexProgress & {
  total?: number;
  processed?: number;
  current_file?: string | null;
  skipped?: number;
  indexed?: number;
  errors?: number;
};

export interface FileFailure {
  file: string;
  error: string;
}

/** How the last run a user started on this window ended. */
export type RunOutcome = "complete" | "cancelled" | "failed";

export interface IndexingState {
  progress: Record<string, RunProgress>;
  errors: Record<string, FileFailure[]>;
  pendingChanges: Record<string, number>;
  watching: Record<string, boolean>;
  /** Workspaces whose run the user asked to cancel and that has not ended yet. */
  cancelling: Record<string, boolean>;
  lastOutcome: Record<string, RunOutcome>;
  /** Bumped whenever a run of the workspace ends, so views reload its stats. */
  runsEnded: Record<string, number>;
  /** Index (force false) or Re-index (force true); resolves with the stats, or null when the run did not complete. */
  runIndex: (workspaceId: string, force: boolean) => Promise<IndexStats | null>;
  cancel: (workspaceId: string) => Promise<void>;
  toggleWatch: (workspaceId: string) => Promise<void>;
  /** Starts the watchers of every workspace with folders, one after another, until `stopped` says so. */
  startWatchers: (list: Workspace[], stopped: () => boolean) => Promise<void>;
  setWatching: (workspaceId: string, watching: boolean) => void;
  applyProgress: (p: RunProgress) => void;
  applyFileError: (workspaceId: string, file: string, error: string) => void;
  /** A run's terminal event; `error` is set when it failed or was cancelled after sending progress. */
  applyComplete: (workspaceId: string, stats: IndexStats, error?: { kind: string; message: string }) => void;
  applyWatcherChanged: (workspaceId: string, count: number) => void;
}

function without<V>(map: Record<string, V>, key: string): Record<string, V> {
  if (!(key in map)) return map;
  const next = { ...map };
  delete next[key];
  return next;
}

function isCancelled(err: unknown): boolean {
  return typeof err === "object" && err !== null && (err as { kind?: unknown }).kind === "cancelled";
}

/** Workspaces with a run this window started and still awaits: that run's answer reports its failure. */
const awaitedRuns = new Set<string>();

export const useIndexingStore = create<IndexingState>((set, get) => {
  const ended = (workspaceId: string, outcome: RunOutcome) =>
    set((s) => ({
      progress: without(s.progress, workspaceId),
      cancelling: without(s.cancelling, workspaceId),
      lastOutcome: { ...s.lastOutcome, [workspaceId]: outcome },
      runsEnded: { ...s.runsEnded, [workspaceId]: (s.runsEnded[workspaceId] ?? 0) + 1 },
    }));

  return {
    progress: {},
    errors: {},
    pendingChanges: {},
    watching: {},
    cancelling: {},
    lastOutcome: {},
    runsEnded: {},

    runIndex: async (workspaceId, force) => {
      set((s) => ({ errors: { ...s.errors, [workspaceId]: [] }, cancelling: without(s.cancelling, workspaceId) }));
      awaitedRuns.add(workspaceId);
      try {
        const stats = await indexingApi.start(workspaceId, force);
        awaitedRuns.delete(workspaceId);
        // indexing:complete normally ends the run already; this covers a run whose event was missed.
        if (get().progress[workspaceId]) ended(workspaceId, "complete");
        try {
          useWorkspacesStore.getState().setWorkspaces(await workspacesApi.list());
        } catch (err) {
          console.warn("workspace list refresh failed", errorText(err));
        }
        return stats;
      } catch (err) {
        awaitedRuns.delete(workspaceId);
        const byUser = get().cancelling[workspaceId] === true;
        if (isCancelled(err) || byUser) {
          ended(workspaceId, "cancelled");
          notify({ variant: "info", title: "Indexing cancelled" });
        } else {
          ended(workspaceId, "failed");
          notify({ variant: "error", title: "Indexing failed", description: errorText(err) });
        }
        return null;
      }
    },

    cancel: async (workspaceId) => {
      set((s) => ({ cancelling: { ...s.cancelling, [workspaceId]: true } }));
      try {
        await indexingApi.cancel(workspaceId);
      } catch (err) {
        set((s) => ({ cancelling: without(s.cancelling, workspaceId) }));
        notify({ variant: "error", title: "Cancel failed", description: errorText(err) });
      }
    },

    toggleWatch: async (workspaceId) => {
      const on = get().watching[workspaceId] === true;
      try {
        const status = on ? await watcherApi.stop(workspaceId) : await watcherApi.start(workspaceId);
        get().setWatching(workspaceId, status?.watching ?? !on);
      } catch (err) {
        notify({ variant: "error", title: "Watcher failed", description: errorText(err) });
      }
    },

    startWatchers: async (list, stopped) => {
      for (const w of list) {
        if (stopped()) return;
        if (!w.sources.some((s) => s.kind === "folder")) continue;
        try {
          const status = await watcherApi.status(w.id);
          if (!status.watching) await watcherApi.start(w.id);
          get().setWatching(w.id, true);
        } catch (err) {
          console.warn("watcher start failed", w.id, errorText(err));
        }
      }
    },

    setWatching: (workspaceId, watching) => set((s) => ({ watching: { ...s.watching, [workspaceId]: watching } })),

    applyProgress: (p) => set((s) => ({ progress: { ...s.progress, [p.workspace_id]: p } })),

    applyFileError: (workspaceId, file, error) =>
      set((s) => ({ errors: { ...s.errors, [workspaceId]: [...(s.errors[workspaceId] ?? []), { file, error }] } })),

    applyComplete: (workspaceId, stats, error) => {
      if (error) {
        // A run this window awaits reports its own failure when its answer comes; any other run (an
        // automatic one, or one started elsewhere) ends here.
        if (awaitedRuns.has(workspaceId)) return;
        const cancelled = error.kind === "cancelled" || get().cancelling[workspaceId] === true;
        ended(workspaceId, cancelled ? "cancelled" : "failed");
        if (cancelled) notify({ variant: "info", title: "Indexing cancelled" });
        else notify({ variant: "error", title: "Indexing failed", description: error.message });
        return;
      }
      ended(workspaceId, "complete");
      set((s) => ({ pendingChanges: { ...s.pendingChanges, [workspaceId]: 0 } }));
      notify({
        variant: "success",
        title: "Indexing complete",
        description: `${stats.indexed} indexed, ${stats.skipped} skipped, ${stats.errors} errors.`,
      });
    },

    applyWatcherChanged: (workspaceId, count) =>
      set((s) => ({
        pendingChanges: { ...s.pendingChanges, [workspaceId]: (s.pendingChanges[workspaceId] ?? 0) + count },
      })),
  };
});

let installed: Promise<void> | null = null;

/** Subscribes the indexing and watcher events once for the window's life. */
export function installIndexingSubscriptions(): Promise<void> {
  installed ??= (async () => {
    const s = () => useIndexingStore.getState();
    const unlisten: UnlistenFn[] = await Promise.all([
      events.onIndexingProgress((p) => s().applyProgress(p as RunProgress)),
      events.onIndexingFileError((p) => s().applyFileError(p.workspace_id, p.file, p.error)),
      events.onIndexingComplete((p) => s().applyComplete(p.workspace_id, p.stats, p.error)),
      events.onWatcherChanged((p) => s().applyWatcherChanged(p.workspace_id, p.paths.length)),
    ]);
    void unlisten; // kept for the window's life
  })().catch((err) => {
    installed = null;
    throw err;
  });
  return installed;
}

/** For tests: forgets the subscriptions and every map. */
export function resetIndexingStoreForTests(): void {
  installed = null;
  awaitedRuns.clear();
  useIndexingStore.setState({
    progress: {},
    errors: {},
    pendingChanges: {},
    watching: {},
    cancelling: {},
    lastOutcome: {},
    runsEnded: {},
  });
}
