// The deck lists of the workspaces, and the commands that load the lists and themes and delete decks.
import type { StateCreator } from "zustand";
import { errorText } from "../api/errors";
import { slidesApi } from "../api/slides";
import { notify } from "./notify";
import type { SlidesState } from "./slides_types";

export type ListSlice = Pick<
  SlidesState,
  "byWorkspace" | "setList" | "upsert" | "remove" | "loadThemes" | "loadList" | "deleteDeck"
>;

export const always = () => true;

/** The workspace whose loaded deck list holds the deck, or null. */
export function workspaceOfDeck(byWorkspace: Record<string, { id: string }[]>, deckId: string): string | null {
  for (const [ws, list] of Object.entries(byWorkspace)) if (list.some((d) => d.id === deckId)) return ws;
  return null;
}

export const createListSlice: StateCreator<SlidesState, [], [], ListSlice> = (set, get) => ({
  byWorkspace: {},

  setList: (workspaceId, list) => set((s) => ({ byWorkspace: { ...s.byWorkspace, [workspaceId]: list } })),
  upsert: (summary) =>
    set((s) => {
      const list = s.byWorkspace[summary.workspace_id] ?? [];
      const at = list.findIndex((d) => d.id === summary.id);
      const next = at >= 0 ? list.map((d, i) => (i === at ? summary : d)) : [summary, ...list];
      return { byWorkspace: { ...s.byWorkspace, [summary.workspace_id]: next } };
    }),
  remove: (workspaceId, deckId) =>
    set((s) => {
      const list = s.byWorkspace[workspaceId];
      if (!list) return {};
      return { byWorkspace: { ...s.byWorkspace, [workspaceId]: list.filter((d) => d.id !== deckId) } };
    }),

  loadThemes: async (isCurrent = always) => {
    try {
      return await slidesApi.listThemes();
    } catch (err) {
      if (isCurrent()) notify({ variant: "error", title: "Could not load themes", description: errorText(err) });
      return [];
    }
  },
  loadList: async (workspaceId, isCurrent = always) => {
    try {
      const list = await slidesApi.list(workspaceId);
      if (isCurrent()) get().setList(workspaceId, list);
    } catch (err) {
      if (isCurrent()) notify({ variant: "error", title: "Could not load decks", description: errorText(err) });
    }
  },
  deleteDeck: async (workspaceId, deckId) => {
    try {
      await slidesApi.delete(workspaceId, deckId);
    } catch (err) {
      notify({ variant: "error", title: "Could not delete deck", description: errorText(err) });
      return false;
    }
    get().remove(workspaceId, deckId);
    notify({ variant: "success", title: "Deck deleted" });
    return true;
  },
});
