// The indexing group.
import { invokeCommand } from "./bridge";
import type { IndexStats } from "./types";

export const indexingApi = {
  start: (id: string, force_reindex = false) =>
    invokeCommand<IndexStats>("index_workspace", { args: { id, force_reindex } }),
  cancel: (id: string) => invokeCommand<void>("cancel_indexing", { args: { id } }),
};
