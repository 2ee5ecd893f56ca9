// The slides store's state: the deck lists, the deck open in the editor with its undo and redo history,
// and the slide jobs in flight. Each part is built by its own slice (slides_list, slides_deck,
// slides_jobs); slides.ts puts them together behind the one hook.
import type { StoreApi } from "zustand";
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

export type SlidesStoreApi = StoreApi<SlidesState>;
