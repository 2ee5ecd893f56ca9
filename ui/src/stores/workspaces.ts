// The workspace list shared by every view: the back end's order (newest first), new ones in front.
import { create } from "zustand";
import type { Workspace } from "../api/types";

export interface WorkspacesState {
  workspaces: Workspace[];
  activeId: string | null;
  setWorkspaces: (list: Workspace[]) => void;
  setActive: (id: string | null) => void;
  upsert: (workspace: Workspace) => void;
  remove: (id: string) => void;
}

export const useWorkspacesStore = create<WorkspacesState>((set) => ({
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
}));
