// The deck open in the editor: its edits, each one undo step (a typing burst one in all), undo and redo,
// and the commands that open, save and restore it.
//
// Undo states share unchanged parts with each other and with the open deck: no operation changes a deck
// object once it is held; every edit builds a new deck (the edited slide copied, the rest shared).
import type { StateCreator } from "zustand";
import { errorText } from "../api/errors";
import { slidesApi } from "../api/slides";
import { sourcesApi } from "../api/sources";
import type { Slide, SlideDeck, SlideStatus } from "../api/types";
import { createSlide, newSlideId } from "../lib/slides/model";
import { collectDeckIssues } from "../lib/slides/validation";
import { notify } from "./notify";
import type { JobsSlice } from "./slides_jobs";
import { always, type ListSlice, workspaceOfDeck } from "./slides_list";
import type { PatchOptions, SlidesInflight, SlidesState, SlidesStoreApi } from "./slides_types";

export const HISTORY_LIMIT = 50;
/** Patches of one typing burst closer together than this make one undo step. */
export const TYPING_BURST_MS = 400;

export type DeckSlice = Omit<SlidesState, keyof ListSlice | keyof JobsSlice>;

function pushBounded(stack: SlideDeck[], state: SlideDeck): SlideDeck[] {
  const next = [...stack, state];
  return next.length > HISTORY_LIMIT ? next.slice(next.length - HISTORY_LIMIT) : next;
}

function renumber(slides: Slide[]): Slide[] {
  return slides.map((s, i) => (s.index === i ? s : { ...s, index: i }));
}

/** The deck to store: a slide waiting for its regeneration keeps the status it had before, so no saved
 * slide is pending; the new slide still replaces it when it arrives. */
function withPriorStatuses(deck: SlideDeck, inflight: Record<string, SlidesInflight>): SlideDeck {
  const prior = new Map<string, SlideStatus>();
  for (const e of Object.values(inflight)) {
    if (e.deck_id === deck.id && e.slide_id !== null && e.prior_status !== null) prior.set(e.slide_id, e.prior_status);
  }
  return {
    ...deck,
    slides: deck.slides.map((sl) =>
      sl.status?.status === "pending" ? { ...sl, status: prior.get(sl.id) ?? { status: "ok" } } : sl,
    ),
  };
}

// Undo bookkeeping outside the observable state: the deck that captureForUndo recorded (its following
// patch records nothing more), and the running typing burst.
let captured: SlideDeck | null = null;
let burst: { key: string; at: number } | null = null;

export function forgetUndoMarks() {
  captured = null;
  burst = null;
}

export const createDeckSlice: StateCreator<SlidesState, [], [], DeckSlice> = (set, get, store) => {
  /** Makes `next` the open deck as one user edit: at most one undo state, redo emptied. */
  const commit = (next: SlideDeck, options: PatchOptions | undefined, select?: string | null) => {
    const s = get();
    const active = s.active;
    if (!active) return;
    const now = Date.now();
    next.updated_at = now;
    const typing = options?.typing;
    let record = true;
    if (captured !== null && captured === active.deck) record = false;
    else if (typing !== undefined && burst !== null && burst.key === typing && now - burst.at < TYPING_BURST_MS) {
      record = false;
    }
    captured = null;
    burst = typing !== undefined ? { key: typing, at: now } : null;
    set({
      active: {
        deck: next,
        dirty: true,
        selectedSlideId: select === undefined ? active.selectedSlideId : select,
      },
      undoStack: record ? pushBounded(s.undoStack, active.deck) : s.undoStack,
      redoStack: [],
    });
  };

  /** A new deck whose slide `slideId` is replaced by `edit` of a private copy of it. */
  const withSlide = (deck: SlideDeck, slideId: string, edit: (draft: Slide) => Slide | void): SlideDeck => {
    const at = deck.slides.findIndex((sl) => sl.id === slideId);
    if (at < 0) return { ...deck };
    const draft = structuredClone(deck.slides[at]);
    const slides = deck.slides.slice();
    slides[at] = edit(draft) ?? draft;
    return { ...deck, slides };
  };

  return {
    active: null,
    undoStack: [],
    redoStack: [],

    setActive: (deck) => {
      forgetUndoMarks();
      set({
        active: { deck, dirty: false, selectedSlideId: deck.slides[0]?.id ?? null },
        undoStack: [],
        redoStack: [],
      });
    },
    closeActive: () => {
      forgetUndoMarks();
      set({ active: null, undoStack: [], redoStack: [] });
    },
    selectSlide: (slideId) => {
      const active = get().active;
      if (active) set({ active: { ...active, selectedSlideId: slideId } });
    },

    patchDeck: (edit, options) => {
      const active = get().active;
      if (!active) return;
      const draft = structuredClone(active.deck);
      commit(edit(draft) ?? draft, options);
    },
    patchSlide: (slideId, edit, options) => {
      const active = get().active;
      if (!active) return;
      commit(withSlide(active.deck, slideId, edit), options);
    },
    replaceBlock: (slideId, position, block, options) => {
      const active = get().active;
      if (!active) return;
      // Only the slide record, its block list and the new block are new: a keystroke copies neither the
      // slide's other blocks (an image's data URL among them) nor the other slides.
      const at = active.deck.slides.findIndex((sl) => sl.id === slideId);
      if (at < 0) {
        commit({ ...active.deck }, options);
        return;
      }
      const old = active.deck.slides[at];
      const blocks = old.blocks.slice();
      if (position >= 0 && position < blocks.length) blocks[position] = structuredClone(block);
      const slides = active.deck.slides.slice();
      slides[at] = { ...old, blocks };
      commit({ ...active.deck, slides }, options);
    },
    reorderSlides: (ids) => {
      const active = get().active;
      if (!active) return;
      const byId = new Map(active.deck.slides.map((sl) => [sl.id, sl]));
      const ordered: Slide[] = [];
      for (const id of ids) {
        const slide = byId.get(id);
        if (slide) {
          ordered.push(slide);
          byId.delete(id);
        }
      }
      for (const slide of active.deck.slides) if (byId.has(slide.id)) ordered.push(slide);
      commit({ ...active.deck, slides: renumber(ordered) }, undefined);
    },
    addSlide: (afterId, layout) => {
      const active = get().active;
      if (!active) return null;
      const slide = createSlide(layout);
      const slides = active.deck.slides.slice();
      const at = afterId === null ? -1 : slides.findIndex((sl) => sl.id === afterId);
      slides.splice(at >= 0 ? at + 1 : slides.length, 0, slide);
      commit({ ...active.deck, slides: renumber(slides) }, undefined, slide.id);
      return slide.id;
    },
    duplicateSlide: (slideId) => {
      const active = get().active;
      if (!active) return null;
      const at = active.deck.slides.findIndex((sl) => sl.id === slideId);
      if (at < 0) return null;
      const copy: Slide = { ...structuredClone(active.deck.slides[at]), id: newSlideId(), status: { status: "ok" } };
      const slides = active.deck.slides.slice();
      slides.splice(at + 1, 0, copy);
      commit({ ...active.deck, slides: renumber(slides) }, undefined, copy.id);
      return copy.id;
    },
    removeSlide: (slideId) => {
      const active = get().active;
      if (!active) return;
      let slides = active.deck.slides.filter((sl) => sl.id !== slideId);
      if (slides.length === 0) slides = [createSlide("title_and_content")];
      slides = renumber(slides);
      commit({ ...active.deck, slides }, undefined, slides[0].id);
    },
    applySlidePatch: (slide, deckId) => {
      const active = get().active;
      if (!active || active.deck.id !== deckId) return;
      const copy = structuredClone(slide);
      const at = active.deck.slides.findIndex((sl) => sl.id === slide.id);
      const slides = active.deck.slides.slice();
      if (at >= 0) slides[at] = copy;
      else slides.push(copy);
      set({ active: { ...active, deck: { ...active.deck, slides, updated_at: Date.now() }, dirty: true } });
    },
    patchSelectedBlock: (position, block, typing) => {
      const active = get().active;
      const sid = active?.selectedSlideId;
      if (!active || !sid || !active.deck.slides.some((sl) => sl.id === sid)) return;
      get().replaceBlock(sid, position, block, typing ? { typing: `${sid}:${position}:${typing}` } : undefined);
    },
    cacheDiagramSvg: (slideId, svg) => {
      const deck = get().active?.deck;
      const sl = deck?.slides.find((x) => x.id === slideId);
      if (deck && sl?.diagram && sl.diagram.cached_svg !== svg) {
        get().applySlidePatch({ ...sl, diagram: { ...sl.diagram, cached_svg: svg } }, deck.id);
      }
    },
    adoptCitations: (deckId, citations) => {
      const active = get().active;
      if (!active || active.deck.id !== deckId) return;
      const own = active.deck.citations;
      if (citations.length <= own.length || own.some((c, i) => c.chunk_id !== citations[i].chunk_id)) return;
      set({ active: { ...active, deck: { ...active.deck, citations: structuredClone(citations) } } });
    },
    captureForUndo: () => {
      const s = get();
      if (!s.active) return;
      burst = null;
      captured = s.active.deck;
      set({ undoStack: pushBounded(s.undoStack, s.active.deck), redoStack: [] });
    },
    undo: () => {
      const s = get();
      if (!s.active || s.undoStack.length === 0) return;
      forgetUndoMarks();
      const restored = s.undoStack[s.undoStack.length - 1];
      set({
        active: { ...s.active, deck: restored, dirty: true },
        undoStack: s.undoStack.slice(0, -1),
        redoStack: pushBounded(s.redoStack, s.active.deck),
      });
    },
    redo: () => {
      const s = get();
      if (!s.active || s.redoStack.length === 0) return;
      forgetUndoMarks();
      const restored = s.redoStack[s.redoStack.length - 1];
      set({
        active: { ...s.active, deck: restored, dirty: true },
        redoStack: s.redoStack.slice(0, -1),
        undoStack: pushBounded(s.undoStack, s.active.deck),
      });
    },

    saving: false,
    historyRevision: 0,

    openDeck: async (deckId, isCurrent = always) => {
      try {
        const ws = workspaceOfDeck(get().byWorkspace, deckId);
        if (!ws) throw new Error("Deck not found in any workspace listing.");
        const [deck, themes] = await Promise.all([slidesApi.get(ws, deckId), slidesApi.listThemes()]);
        if (!isCurrent()) return null;
        get().setActive(deck);
        return themes;
      } catch (err) {
        if (isCurrent()) notify({ variant: "error", title: "Could not open deck", description: errorText(err) });
        return null;
      }
    },
    saveDeck: async () => {
      const current = get().active;
      if (!current) return false;
      const errors = collectDeckIssues(current.deck).filter((i) => i.severity === "error");
      if (errors.length > 0) {
        notify({
          variant: "error",
          title: "Fix errors before saving",
          description: errors
            .slice(0, 3)
            .map((e) => e.message)
            .join(" · "),
        });
        return false;
      }
      const toSave = withPriorStatuses(current.deck, get().inflight);
      set({ saving: true });
      try {
        const summary = await slidesApi.save(toSave.workspace_id, toSave, true);
        get().upsert(summary);
        // The editor may have been left while the save ran: the deck is then not opened again.
        if (get().active?.deck.id === toSave.id) get().setActive({ ...toSave, updated_at: summary.updated_at });
        set((s) => ({ historyRevision: s.historyRevision + 1 }));
        notify({ variant: "success", title: "Saved" });
        return true;
      } catch (err) {
        notify({ variant: "error", title: "Save failed", description: errorText(err) });
        return false;
      } finally {
        set({ saving: false });
      }
    },
    loadHistory: async (workspaceId, deckId, isCurrent = always) => {
      try {
        return await slidesApi.historyList(workspaceId, deckId);
      } catch (err) {
        if (isCurrent()) notify({ variant: "error", title: "Could not load history", description: errorText(err) });
        return null;
      }
    },
    restoreSnapshot: async (workspaceId, deckId, version) => {
      try {
        await slidesApi.historyRestore(workspaceId, deckId, version);
      } catch (err) {
        notify({ variant: "error", title: "Restore failed", description: errorText(err) });
        return false;
      }
      await reloadOpenDeck(store);
      notify({ variant: "success", title: "Snapshot restored" });
      return true;
    },
    openSource: async (path, page) => {
      try {
        await sourcesApi.open(path, page);
      } catch (err) {
        notify({ variant: "error", title: "Open source failed", description: errorText(err) });
      }
    },
    writeExport: (path, bytes) => slidesApi.writeExport(path, bytes),
  };
};

/** Loads the open deck again from the back end (after a snapshot was restored). */
async function reloadOpenDeck(store: SlidesStoreApi) {
  const s = store.getState();
  const current = s.active;
  if (!current) return;
  try {
    const fresh = await slidesApi.get(current.deck.workspace_id, current.deck.id);
    if (store.getState().active?.deck.id !== fresh.id) return;
    s.setActive(fresh);
    store.setState((st) => ({ historyRevision: st.historyRevision + 1 }));
  } catch (err) {
    notify({ variant: "error", title: "Reload after restore failed", description: errorText(err) });
  }
}
