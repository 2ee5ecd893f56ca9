// SlidesStore: the deck lists of the workspaces, the deck open in the editor with its undo and redo
// history, and the slide jobs in flight. Job events are subscribed once for the window's life, so a
// generation that ends while another view is shown still clears its entry and updates its deck list.
//
// Undo states share unchanged parts with each other and with the open deck: no operation changes a deck
// object once it is held; every edit builds a new deck (the edited slide copied, the rest shared).
import { create } from "zustand";
import type { UnlistenFn } from "../api/bridge";
import { events } from "../api/events";
import type { DeckCitation, Slide, SlideBlock, SlideDeck, SlideDeckSummary, SlideLayout } from "../api/types";
import { createSlide, newSlideId } from "../lib/slides/model";
import { notify } from "./notify";

export const HISTORY_LIMIT = 50;
/** Patches of one typing burst closer together than this make one undo step. */
export const TYPING_BURST_MS = 400;

export interface OpenDeck {
  deck: SlideDeck;
  dirty: boolean;
  selectedSlideId: string | null;
}

export interface SlidesInflight {
  request_id: string;
  workspace_id: string;
  deck_id: string;
  phase: string;
  message: string;
  started_at: number;
  outline: string[];
  /** A one-slide regeneration: it ends with its "done" progress instead of a completion event. */
  regeneration: boolean;
}

export interface StartInflight {
  request_id: string;
  workspace_id: string;
  deck_id: string;
  initialPhase?: string;
  initialMessage?: string;
  regeneration?: boolean;
}

export interface PatchOptions {
  /** Names the field being typed into: patches of one key in a quick run make one undo step. */
  typing?: string;
}

export interface SlidesState {
  byWorkspace: Record<string, SlideDeckSummary[]>;
  active: OpenDeck | null;
  inflight: Record<string, SlidesInflight>;
  undoStack: SlideDeck[];
  redoStack: SlideDeck[];

  setList: (workspaceId: string, list: SlideDeckSummary[]) => void;
  upsert: (summary: SlideDeckSummary) => void;
  remove: (workspaceId: string, deckId: string) => void;

  setActive: (deck: SlideDeck) => void;
  closeActive: () => void;
  selectSlide: (slideId: string | null) => void;
  /** `edit` gets a private deep copy of the open deck to change (or returns a new deck). */
  patchDeck: (edit: (draft: SlideDeck) => SlideDeck | void, options?: PatchOptions) => void;
  /** `edit` gets a private deep copy of the slide to change (or returns a new slide). */
  patchSlide: (slideId: string, edit: (draft: Slide) => Slide | void, options?: PatchOptions) => void;
  replaceBlock: (slideId: string, position: number, block: SlideBlock, options?: PatchOptions) => void;
  reorderSlides: (ids: string[]) => void;
  addSlide: (afterId: string | null, layout: SlideLayout) => string | null;
  duplicateSlide: (slideId: string) => string | null;
  removeSlide: (slideId: string) => void;
  applySlidePatch: (slide: Slide, deckId: string) => void;
  /** Takes the stored deck's citation list when it extends the open deck's own (same chunks first). */
  adoptCitations: (deckId: string, citations: DeckCitation[]) => void;
  captureForUndo: () => void;
  undo: () => void;
  redo: () => void;

  startInflight: (entry: StartInflight) => void;
  updateInflight: (requestId: string, phase: string, message: string) => void;
  setInflightOutline: (deckId: string, titles: string[]) => void;
  clearInflight: (requestId: string) => void;
}

function pushBounded(stack: SlideDeck[], state: SlideDeck): SlideDeck[] {
  const next = [...stack, state];
  return next.length > HISTORY_LIMIT ? next.slice(next.length - HISTORY_LIMIT) : next;
}

function renumber(slides: Slide[]): Slide[] {
  return slides.map((s, i) => (s.index === i ? s : { ...s, index: i }));
}

function without<V>(map: Record<string, V>, key: string): Record<string, V> {
  if (!(key in map)) return map;
  const next = { ...map };
  delete next[key];
  return next;
}

// Job events that arrive before the command that started the job has returned its request id (the
// events and the command's answer travel separately) are held briefly and replayed by startInflight.
export const EARLY_EVENT_TTL_MS = 15_000;
const EARLY_EVENT_CAP = 2_000;
const early = new Map<string, { at: number; replay: () => void }[]>();
let earlyCount = 0;

function holdEarly(requestId: string, replay: () => void) {
  const now = Date.now();
  for (const [id, list] of early) {
    const kept = list.filter((e) => now - e.at < EARLY_EVENT_TTL_MS);
    earlyCount -= list.length - kept.length;
    if (kept.length === 0) early.delete(id);
    else if (kept.length !== list.length) early.set(id, kept);
  }
  if (earlyCount >= EARLY_EVENT_CAP) return;
  early.set(requestId, [...(early.get(requestId) ?? []), { at: now, replay }]);
  earlyCount++;
}

function replayEarly(requestId: string) {
  const held = early.get(requestId);
  if (!held) return;
  early.delete(requestId);
  earlyCount -= held.length;
  for (const e of held) e.replay();
}

// Undo bookkeeping outside the observable state: the deck that captureForUndo recorded (its following
// patch records nothing more), and the running typing burst.
let captured: SlideDeck | null = null;
let burst: { key: string; at: number } | null = null;

function forgetUndoMarks() {
  captured = null;
  burst = null;
}

export const useSlidesStore = create<SlidesState>((set, get) => {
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
    byWorkspace: {},
    active: null,
    inflight: {},
    undoStack: [],
    redoStack: [],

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

    startInflight: (e) => {
      set((s) => ({
        inflight: {
          ...s.inflight,
          [e.request_id]: {
            request_id: e.request_id,
            workspace_id: e.workspace_id,
            deck_id: e.deck_id,
            phase: e.initialPhase ?? "preparing",
            message: e.initialMessage ?? "Starting…",
            started_at: Date.now(),
            outline: [],
            regeneration: e.regeneration ?? false,
          },
        },
      }));
      replayEarly(e.request_id);
    },
    updateInflight: (requestId, phase, message) =>
      set((s) => {
        const entry = s.inflight[requestId];
        if (!entry) return {};
        return { inflight: { ...s.inflight, [requestId]: { ...entry, phase, message } } };
      }),
    setInflightOutline: (deckId, titles) =>
      set((s) => {
        let changed = false;
        const inflight: Record<string, SlidesInflight> = {};
        for (const [id, entry] of Object.entries(s.inflight)) {
          if (entry.deck_id === deckId) {
            inflight[id] = { ...entry, outline: [...titles] };
            changed = true;
          } else inflight[id] = entry;
        }
        return changed ? { inflight } : {};
      }),
    clearInflight: (requestId) => set((s) => ({ inflight: without(s.inflight, requestId) })),
  };
});

/** Views that want to hear of a finished generation (the Slides view navigates to the new deck). */
type CompletionListener = (entry: SlidesInflight | null, deck: SlideDeckSummary) => void;
const completionListeners = new Set<CompletionListener>();

export function onDeckGenerated(listener: CompletionListener): () => void {
  completionListeners.add(listener);
  return () => completionListeners.delete(listener);
}

let installed: Promise<void> | null = null;

/** Subscribes the slide job events once for the window's life. */
export function installSlidesSubscriptions(): Promise<void> {
  installed ??= (async () => {
    const s = () => useSlidesStore.getState();
    /** Runs `apply` now for a known request, else holds it until the request is started. */
    const forRequest = (requestId: string | undefined, apply: () => void) => {
      if (requestId === undefined || s().inflight[requestId]) apply();
      else holdEarly(requestId, apply);
    };
    const progress = (requestId: string, phase: string, message: string) => {
      const entry = s().inflight[requestId];
      if (!entry) return;
      // A regeneration never sends a completion: its "done" progress ends it.
      if (entry.regeneration && phase === "done") s().clearInflight(requestId);
      else s().updateInflight(requestId, phase, message);
    };
    const complete = (requestId: string, deck: SlideDeckSummary) => {
      const entry = s().inflight[requestId] ?? null;
      s().clearInflight(requestId);
      for (const listener of [...completionListeners]) listener(entry, deck);
    };
    const failed = (requestId: string, error: string, kind: string | undefined) => {
      const entry = s().inflight[requestId];
      s().clearInflight(requestId);
      // A job the user cancelled ends with this event too; that is not a failure to report.
      if (!entry || kind === "cancelled") return;
      notify({
        variant: "error",
        title: entry.regeneration ? "Generation failed" : "Slide generation failed",
        description: error,
      });
    };
    const unlisten: UnlistenFn[] = await Promise.all([
      events.onSlidesProgress((p) => forRequest(p.request_id, () => progress(p.request_id, p.phase, p.message))),
      events.onSlidesOutlineLocked((p) => forRequest(p.request_id, () => s().setInflightOutline(p.deck_id, p.titles))),
      events.onSlidesSlideReady((p) => s().applySlidePatch(p.slide, p.deck_id)),
      events.onSlidesComplete((p) => {
        // The deck list is updated at once, whoever started the job.
        s().upsert(p.deck);
        forRequest(p.request_id, () => complete(p.request_id, p.deck));
      }),
      events.onSlidesError((p) => forRequest(p.request_id, () => failed(p.request_id, p.error, p.kind))),
    ]);
    void unlisten; // kept for the window's life
  })().catch((err) => {
    installed = null;
    throw err;
  });
  return installed;
}

/** For tests: forgets the subscriptions and the undo marks and empties the store. */
export function resetSlidesStoreForTests(): void {
  installed = null;
  forgetUndoMarks();
  early.clear();
  earlyCount = 0;
  completionListeners.clear();
  useSlidesStore.setState({ byWorkspace: {}, active: null, inflight: {}, undoStack: [], redoStack: [] });
}
