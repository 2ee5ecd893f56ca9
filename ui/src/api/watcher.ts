// The folder-watcher group.
import { invokeCommand } from "./bridge";
import type { WatcherStatus } from "./types";

export const watcherApi = {
  start: (workspace_id: string) => invokeCommand<WatcherStatus>("start_watching", { args: { workspace_id } }),
  stop: (workspace_id: string) => invokeCommand<WatcherStatus>("stop_watching", { args: { workspace_id } }),
  status: (workspace_id: string) => invokeCommand<WatcherStatus>("get_watcher_status", { args: { workspace_id } }),
};
