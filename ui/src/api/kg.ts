// The knowledge-graph group.
import { invokeCommand } from "./bridge";
import type { KgEntityChunk, KgExtractStats, KgGraph, KgStatus } from "./types";

export const kgApi = {
  extract: (workspace_id: string, force = false) =>
    invokeCommand<KgExtractStats>("extract_workspace_kg", { args: { workspace_id, force } }),
  cancel: (workspace_id: string) => invokeCommand<void>("cancel_kg_extraction", { args: { workspace_id } }),
  build: (workspace_id: string) => invokeCommand<KgGraph>("build_workspace_kg_graph", { args: { workspace_id } }),
  status: (workspace_id: string) => invokeCommand<KgStatus>("get_workspace_kg_status", { args: { workspace_id } }),
  clear: (workspace_id: string) => invokeCommand<void>("clear_workspace_kg", { args: { workspace_id } }),
  entityChunks: (workspace_id: string, entity_id: number | string) =>
    invokeCommand<KgEntityChunk[]>("list_kg_entity_chunks", { args: { workspace_id, entity_id } }),
};
