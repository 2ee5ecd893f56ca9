// The settings store: loads get_settings once and keeps the result or the failure text.
import { create } from "zustand";
import { errorText } from "../api/errors";
import { settingsApi } from "../api/settings";
import type { SettingsView } from "../api/types";

interface SettingsState {
  status: "idle" | "loading" | "ready" | "error";
  view: SettingsView | null;
  error: string | null;
  load: () => Promise<void>;
}

export const useSettingsStore = create<SettingsState>((set) => ({
  status: "idle",
  view: null,
  error: null,
  load: async () => {
    set({ status: "loading", error: null });
    try {
      const view = await settingsApi.get();
      set({ status: "ready", view });
      console.info("veldaquist: settings loaded");
    } catch (err) {
      set({ status: "error", error: errorText(err) });
      console.info("veldaquist: settings failed: " + errorText(err));
    }
  },
}));
