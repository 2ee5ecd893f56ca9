// The passage-similarity graph.
import { invokeCommand } from "./bridge";
import type { ChunkGraph } from "./types";

export interface BuildGraphArgs {
  workspace_id: string;
  max_nodes?: number;
  k_neighbours?: number;
  min_similarity?: number;
}

export const graphApi = {
  build: (args: BuildGraphArgs) => invokeCommand<ChunkGraph>("build_workspace_graph", { args }),
};
