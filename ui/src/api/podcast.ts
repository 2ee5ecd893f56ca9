// The podcast group.
import { invokeCommand } from "./bridge";
import type { Podcast, PodcastOptions, PodcastSummary } from "./types";

export const podcastApi = {
  generate: (workspace_id: string, options?: PodcastOptions | null) =>
    invokeCommand<{ request_id: string }>("generate_podcast", { args: { workspace_id, options: options ?? null } }),
  cancel: (request_id: string) => invokeCommand<void>("cancel_podcast", { args: { request_id } }),
  list: (workspace_id: string) => invokeCommand<PodcastSummary[]>("list_podcasts", { args: { workspace_id } }),
  get: (workspace_id: string, id: string) => invokeCommand<Podcast>("get_podcast", { args: { workspace_id, id } }),
  delete: (workspace_id: string, id: string) => invokeCommand<void>("delete_podcast", { args: { workspace_id, id } }),
};
