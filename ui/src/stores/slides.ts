// SlidesStore: the deck lists of the workspaces, the deck open in the editor with its undo and redo
// history, and the slide jobs in flight. It makes every slides command the views need and routes the job
// events: they are subscribed once for the window's life, so a generation that ends while another view is
// shown still clears its entry and updates its deck list.
//
// The three parts are slices of their own files: slides_list (the lists), slides_deck (the open deck and
// its edits) and slides_jobs (the jobs and their events).
import { create } from "zustand";
import { flagStored, writeFlag } from "../api/local_flags";
import { createDeckSlice, forgetUndoMarks } from "./slides_deck";
import { createJobsSlice, installSlidesSubscriptions as subscribeJobEvents, resetJobsForTests } from "./slides_jobs";
import { createListSlice } from "./slides_list";
import type { SlidesState } from "./slides_types";

export type { OpenDeck, PatchOptions, SlidesInflight, SlidesState, StartInflight } from "./slides_types";
export { HISTORY_LIMIT, TYPING_BURST_MS } from "./slides_deck";
export { EARLY_EVENT_TTL_MS, onDeckGenerated } from "./slides_jobs";
export { workspaceOfDeck } from "./slides_list";

export const useSlidesStore = create<SlidesState>((...a) => ({
  ...createListSlice(...a),
  ...createDeckSlice(...a),
  ...createJobsSlice(...a),
}));

/** Subscribes the slide job events once for the window's life. */
export function installSlidesSubscriptions(): Promise<void> {
  return subscribeJobEvents(useSlidesStore);
}

/** Whether the Slides view's introduction was seen: any value stored under its flag counts. */
export function slidesIntroSeen(): boolean {
  return flagStored("slides_onboarded");
}

export function markSlidesIntroSeen(): void {
  writeFlag("slides_onboarded", true);
}

/** For tests: forgets the subscriptions and the undo marks and empties the store. */
export function resetSlidesStoreForTests(): void {
  resetJobsForTests();
  forgetUndoMarks();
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
