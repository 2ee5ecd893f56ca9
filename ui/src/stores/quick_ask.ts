// The quick-ask store: listens to "quick_ask:open" once, before anything needs it, and counts openings.
import { create } from "zustand";
import { events } from "../api/events";

interface QuickAskState {
  open: boolean;
  openings: number;
  close: () => void;
  install: () => Promise<void>;
}

let installed: Promise<void> | null = null;

export const useQuickAskStore = create<QuickAskState>((set, get) => ({
  open: false,
  openings: 0,
  close: () => set({ open: false }),
  install: () => {
    installed ??= events
      .onQuickAskOpen(() => {
        set({ open: true, openings: get().openings + 1 });
        console.info("veldaquist: quick_ask:open " + get().openings);
      })
      .then(() => undefined);
    return installed;
  },
}));
