// The workspaces group.
import { invokeCommand } from "./bridge";
import type { RetrievalMode, Workspace, WorkspaceSource, WorkspaceStats } from "./types";

export interface CreateWorkspaceArgs {
  name: string;
  sources: WorkspaceSource[];
  retrieval_mode: RetrievalMode;
  /** Left out, the active embedding provider of the settings is used. */
  embedding_provider?: string;
}

export const workspacesApi = {
  list: () => invokeCommand<Workspace[]>("list_workspaces"),
  create: (args: CreateWorkspaceArgs) => invokeCommand<{ workspace: Workspace }>("create_workspace", { args }),
  addSources: (id: string, sources: WorkspaceSource[]) =>
    invokeCommand<{ workspace: Workspace }>("add_workspace_sources", { args: { id, sources } }),
  delete: (id: string, delete_index: boolean) =>
    invokeCommand<void>("delete_workspace", { args: { id, delete_index } }),
  // The one command that takes its id at the top level.
  stats: (id: string) => invokeCommand<WorkspaceStats>("get_workspace_stats", { id }),
};
