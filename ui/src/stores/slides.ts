// SlidesStore: the deck lists of the workspaces, the deck open in the editor with its undo and redo
// history, and the slide jobs in flight. It makes every slides command the views need and routes the job
// events: they are subscribed once for the window's life, so a generation that ends while another view is
// shown still clears its entry and updates its deck list.
//
// Undo states share unchanged parts with each other and with the open deck: no operation changes a deck
// object once it is held; every edit builds a new deck (the edited slide copied, the rest shared).
import { create } from "zustand";
import type { UnlistenFn } from "../api/bridge";
import { errorText } from "../api/errors";
import { events } from "../api/events";
import { flagStored, writeFlag } from "../api/local_flags";
import { slidesApi } from "../api/slides";
import { sourcesApi } from "../api/sources";
import type {
  DeckCitation,
  DeckVersion,
  Slide,
  SlideBlock,
  SlideDeck,
  SlideDeckSummary,
  SlideGenerationOptions,
  SlideLayout,
  SlideStatus,
  Theme,
} from "../api/types";
import { createSlide, newSlideId } from "../lib/slides/model";
import { collectDeckIssues } from "../lib/slides/validation";
import { EarlyEvents } from "./early_events";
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
  /** The slide a regeneration replaces, and the status it had before it was marked pending (null once
   * the new slide has arrived): a failed or cancelled job puts it back, a save stores it. */
  slide_id: string | null;
  prior_status: SlideStatus | null;
}

export interface StartInflight {
  request_id: string;
  workspace_id: string;
  deck_id: string;
  initialPhase?: string;
  initialMessage?: string;
  regeneration?: { slide_id: string; prior_status: SlideStatus };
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
  /** Replaces a block of the selected slide; `typing` names the field typed into (one undo step a burst). */
  patchSelectedBlock: (position: number, block: SlideBlock, typing?: string) => void;
  /** Keeps a slide's drawn diagram; not an edit of its own, so no undo step. */
  cacheDiagramSvg: (slideId: string, svg: string) => void;
  /** Takes the stored deck's citation list when it extends the open deck's own (same chunks first). */
  adoptCitations: (deckId: string, citations: DeckCitation[]) => void;
  captureForUndo: () => void;
  undo: () => void;
  redo: () => void;

  startInflight: (entry: StartInflight) => void;
  updateInflight: (requestId: string, phase: string, message: string) => void;
  setInflightOutline: (deckId: string, titles: string[]) => void;
  clearInflight: (requestId: string) => void;

  // Commands. Each failure is shown as a toast; `isCurrent` says whether the caller still wants the answer
  // (a view that was left, or moved to another workspace or deck, drops it, toast included).
  /** A save of the open deck is running. */
  saving: boolean;
  /** Counts the changes of the open deck's stored snapshots (a save, a restore): the history list reloads. */
  historyRevision: number;

  /** The themes, built-in first; an empty list when they could not be loaded. */
  loadThemes: (isCurrent?: () => boolean) => Promise<Theme[]>;
  loadList: (workspaceId: string, isCurrent?: () => boolean) => Promise<void>;
  /** Starts a generation; false when one of this workspace is running or starting, or it failed to start. */
  generate: (workspaceId: string, options: SlideGenerationOptions) => Promise<boolean>;
  /** Cancels a generation; its entry goes at once, whatever the back end answers. */
  cancelGeneration: (requestId: string) => void;
  /** Deletes a deck (the confirmation is the caller's); false when it failed. */
  deleteDeck: (workspaceId: string, deckId: string) => Promise<boolean>;
  /** Opens a deck of a loaded list in the editor; the themes, or null when it could not be opened. */
  openDeck: (deckId: string, isCurrent?: () => boolean) => Promise<Theme[] | null>;
  /** Saves the open deck as it is now, with a snapshot; false when refused or failed. */
  saveDeck: () => Promise<boolean>;
  /** Marks the slide pending and asks the back end for a new one, which arrives as a job event. */
  regenerateSlide: (slideId: string, hint?: string) => Promise<void>;
  /** The open deck's stored snapshots, newest first; null when they could not be loaded. */
  loadHistory: (workspaceId: string, deckId: string, isCurrent?: () => boolean) => Promise<DeckVersion[] | null>;
  /** Restores a snapshot (the confirmation is the caller's) and reloads the open deck; false when it failed. */
  restoreSnapshot: (workspaceId: string, deckId: string, version: number) => Promise<boolean>;
  openSource: (path: string, page: number | null) => Promise<void>;
  writeExport: (path: string, bytes: Uint8Array) => Promise<void>;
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

// Job events that arrive before the command that started the job has returned its request id.
export const EARLY_EVENT_TTL_MS = 15_000;
const early = new EarlyEvents(EARLY_EVENT_TTL_MS, 2_000);
// Workspaces whose slides_generate has not answered yet: a second submit then starts nothing.
const starting = new Set<string>();

/** The workspace whose loaded deck list holds the deck, or null. */
export function workspaceOfDeck(byWorkspace: Record<string, { id: string }[]>, deckId: string): string | null {
  for (const [ws, list] of Object.entries(byWorkspace)) if (list.some((d) => d.id === deckId)) return ws;
  return null;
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
            regeneration: e.regeneration !== undefined,
            slide_id: e.regeneration?.slide_id ?? null,
            prior_status: e.regeneration?.prior_status ?? null,
          },
        },
      }));
      early.replay(e.request_id);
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

    saving: false,
    historyRevision: 0,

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
    generate: async (workspaceId, options) => {
      const running = Object.values(get().inflight).some((e) => e.workspace_id === workspaceId && !e.regeneration);
      if (running || starting.has(workspaceId)) return false;
      starting.add(workspaceId);
      try {
        const { request_id, deck_id } = await slidesApi.generate(workspaceId, options);
        get().startInflight({ request_id, workspace_id: workspaceId, deck_id });
        return true;
      } catch (err) {
        notify({ variant: "error", title: "Could not start generation", description: errorText(err) });
        return false;
      } finally {
        starting.delete(workspaceId);
      }
    },
    cancelGeneration: (requestId) => {
      void slidesApi.cancel(requestId).catch(() => undefined);
      get().clearInflight(requestId);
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
    regenerateSlide: async (slideId, hint) => {
      const current = get().active;
      if (!current) return;
      const d = current.deck;
      const prior_status = d.slides.find((sl) => sl.id === slideId)?.status ?? { status: "ok" as const };
      get().patchSlide(slideId, (sl) => {
        sl.status = { status: "pending" };
      });
      let requestId: string;
      try {
        requestId = (
          await slidesApi.regenerateSlide({ workspace_id: d.workspace_id, deck_id: d.id, slide_id: slideId, hint: hint ?? null })
        ).request_id;
      } catch (err) {
        putBackStatus(d.id, slideId, prior_status);
        notify({ variant: "error", title: "Regenerate failed", description: errorText(err) });
        return;
      }
      get().startInflight({
        request_id: requestId,
        workspace_id: d.workspace_id,
        deck_id: d.id,
        initialPhase: "content",
        initialMessage: "Regenerating slide…",
        regeneration: { slide_id: slideId, prior_status },
      });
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
      await reloadOpenDeck();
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
});

const always = () => true;

/** Gives a slide still pending for a regeneration that ended without it the status it had before. */
function putBackStatus(deckId: string, slideId: string, prior: SlideStatus) {
  const s = useSlidesStore.getState();
  const slide = s.active?.deck.id === deckId ? s.active.deck.slides.find((sl) => sl.id === slideId) : undefined;
  if (slide && slide.status?.status === "pending") s.applySlidePatch({ ...slide, status: prior }, deckId);
}

/** Loads the open deck again from the back end (after a snapshot was restored). */
async function reloadOpenDeck() {
  const s = useSlidesStore.getState();
  const current = s.active;
  if (!current) return;
  try {
    const fresh = await slidesApi.get(current.deck.workspace_id, current.deck.id);
    if (useSlidesStore.getState().active?.deck.id !== fresh.id) return;
    s.setActive(fresh);
    useSlidesStore.setState((st) => ({ historyRevision: st.historyRevision + 1 }));
  } catch (err) {
    notify({ variant: "error", title: "Reload after restore failed", description: errorText(err) });
  }
}

/** Whether the Slides view's introduction was seen: any value stored under its flag counts. */
export function slidesIntroSeen(): boolean {
  return flagStored("slides_onboarded");
}

export function markSlidesIntroSeen(): void {
  writeFlag("slides_onboarded", true);
}

/** Views that want to hear of a finished generation (the Slides view navigates to the new deck). */
type CompletionListener = (entry: SlidesInflight | null, deck: SlideDeckSummary) => void;
const completionListeners = new Set<CompletionListener>();

export function onDeckGenerated(listener: CompletionListener): () => void {
  completionListeners.add(listener);
  return () => completionListeners.delete(listener);
}

/** The regenerated slide is in: a later failure of its job leaves it as it is. */
function slideArrived(deckId: string, slideId: string) {
  useSlidesStore.setState((s) => {
    let changed = false;
    const inflight: Record<string, SlidesInflight> = {};
    for (const [id, e] of Object.entries(s.inflight)) {
      const mine = e.deck_id === deckId && e.slide_id === slideId && e.prior_status !== null;
      inflight[id] = mine ? { ...e, prior_status: null } : e;
      changed ||= mine;
    }
    return changed ? { inflight } : {};
  });
}

/**
 * A regenerated slide may cite passages that the back end added to the stored deck's citation list; the
 * open deck then takes the stored list, so the slide's numbers resolve and the deck can still be saved.
 */
async function adoptStoredCitations(deckId: string, slide: Slide): Promise<void> {
  const active = useSlidesStore.getState().active;
  if (!active || active.deck.id !== deckId) return;
  const known = active.deck.citations.length;
  if (!(slide.citations ?? []).some((c) => c >= known)) return;
  try {
    const stored = await slidesApi.get(active.deck.workspace_id, deckId);
    useSlidesStore.getState().adoptCitations(deckId, stored.citations);
  } catch {
    // The validation bar names the numbers it cannot resolve.
  }
}

let installed: Promise<void> | null = null;

/** Subscribes the slide job events once for the window's life. */
export function installSlidesSubscriptions(): Promise<void> {
  installed ??= (async () => {
    const s = () => useSlidesStore.getState();
    /** Runs `apply` now for a known request, else holds it until the request is started. */
    const forRequest = (requestId: string | undefined, apply: () => void) => {
      if (requestId === undefined || s().inflight[requestId]) apply();
      else early.hold(requestId, apply);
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
      if (!entry) return;
      if (entry.slide_id !== null && entry.prior_status !== null) putBackStatus(entry.deck_id, entry.slide_id, entry.prior_status);
      // A job the user cancelled ends with this event too; that is not a failure to report.
      if (kind === "cancelled") return;
      notify({
        variant: "error",
        title: entry.regeneration ? "Generation failed" : "Slide generation failed",
        description: error,
      });
    };
    const unlisten: UnlistenFn[] = await Promise.all([
      events.onSlidesProgress((p) => forRequest(p.request_id, () => progress(p.request_id, p.phase, p.message))),
      events.onSlidesOutlineLocked((p) => forRequest(p.request_id, () => s().setInflightOutline(p.deck_id, p.titles))),
      events.onSlidesSlideReady((p) => {
        s().applySlidePatch(p.slide, p.deck_id);
        slideArrived(p.deck_id, p.slide.id);
        void adoptStoredCitations(p.deck_id, p.slide);
      }),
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
  starting.clear();
  completionListeners.clear();
  useSlidesStore.setState({
    byWorkspace: {},
    active: null,
    inflight: {},
    undoStack: [],
    redoStack: [],
    saving: false,
    historyRevision: 0,
  });
}
