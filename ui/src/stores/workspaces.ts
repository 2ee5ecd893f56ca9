// The workspace list shared by every view: the back end's order (newest first), new ones in front. Its
// commands create, extend and delete workspaces and read their counts; failures are told as toasts.
import { create } from "zustand";
import { errorText } from "../api/errors";
import type { RetrievalMode, Workspace, WorkspaceSource, WorkspaceStats } from "../api/types";
import { workspacesApi } from "../api/workspaces";
import { addedSummary } from "../lib/source_selection";
import { notify } from "./notify";

export interface WorkspacesState {
  workspaces: Workspace[];
  activeId: string | null;
  setWorkspaces: (list: Workspace[]) => void;
  setActive: (id: string | null) => void;
  upsert: (workspace: Workspace) => void;
  remove: (id: string) => void;

  /** Reads the list again. */
  refresh: () => Promise<void>;
  /** Creates a workspace and puts it in front; false when it was refused. */
  createWorkspace: (name: string, sources: WorkspaceSource[], mode: RetrievalMode) => Promise<boolean>;
  /** Adds sources to a workspace; the workspace as it is now, or null when refused. */
  addSources: (target: Workspace, sources: WorkspaceSource[]) => Promise<Workspace | null>;
  /** Deletes a workspace with its index (the confirmation is the caller's). */
  deleteWorkspace: (id: string) => Promise<void>;
  /** A workspace's counts; null when they could not be read. */
  loadStats: (id: string) => Promise<WorkspaceStats | null>;
}

export const useWorkspacesStore = create<WorkspacesState>((set, get) => ({
  workspaces: [],
  activeId: null,
  setWorkspaces: (list) =>
    set((state) => ({
      workspaces: list,
      activeId: list.some((w) => w.id === state.activeId) ? state.activeId : (list[0]?.id ?? null),
    })),
  setActive: (id) => set({ activeId: id }),
  upsert: (workspace) =>
    set((state) => {
      const at = state.workspaces.findIndex((w) => w.id === workspace.id);
      const workspaces =
        at >= 0
          ? state.workspaces.map((w, i) => (i === at ? workspace : w))
          : [workspace, ...state.workspaces];
      return { workspaces, activeId: state.activeId ?? workspace.id };
    }),
  remove: (id) =>
    set((state) => {
      const workspaces = state.workspaces.filter((w) => w.id !== id);
      const activeId = state.activeId === id ? (workspaces[0]?.id ?? null) : state.activeId;
      return { workspaces, activeId };
    }),

  refresh: async () => {
    try {
      get().setWorkspaces(await workspacesApi.list());
    } catch (err) {
      notify({ variant: "error", title: "Could not load workspaces", description: errorText(err) });
    }
  },

  createWorkspace: async (name, sources, mode) => {
    try {
      const { workspace } = await workspacesApi.create({ name, sources, retrieval_mode: mode });
      get().upsert(workspace);
      notify({ variant: "success", title: "Workspace created", description: workspace.name });
      return true;
    } catch (err) {
      notify({ variant: "error", title: "Could not create workspace", description: errorText(err) });
      return false;
    }
  },

  addSources: async (target, sources) => {
    try {
      const { workspace } = await workspacesApi.addSources(target.id, sources);
      get().upsert(workspace);
      notify({ variant: "success", title: "Sources added", description: addedSummary(target, workspace) });
      return workspace;
    } catch (err) {
      notify({ variant: "error", title: "Could not add sources", description: errorText(err) });
      return null;
    }
  },

  deleteWorkspace: async (id) => {
    try {
      await workspacesApi.delete(id, true);
      get().remove(id);
      notify({ variant: "info", title: "Workspace deleted" });
    } catch (err) {
      notify({ variant: "error", title: "Delete failed", description: errorText(err) });
    }
  },

  loadStats: async (id) => {
    try {
      return await workspacesApi.stats(id);
    } catch {
      return null;
    }
  },
}));
