// OnboardingStore: the first-run walk through (welcome → providers → setup → done). It runs the
// environment probe and takes its recommendations, keeps the keys typed in the setup step until they are
// stored, and on Finish stores them, checks every picked role as the provider test does and only when all
// of them answer marks the setup as done. Check results describe the settings they were taken with: a
// change of any provider's fields drops them.
import { create } from "zustand";
import { copyText } from "../api/clipboard";
import { errorText } from "../api/errors";
import { onboardingApi } from "../api/onboarding";
import { settingsApi } from "../api/settings";
import type { EnvironmentProbe } from "../api/types";
import { OLLAMA_COMMANDS, runSetupChecks, setupSections, type SetupCheck } from "../lib/setup_needs";
import { notify } from "./notify";
import { saveApiKeyWithNotice, settingsEditsSettled, useSettingsStore } from "./settings";

export type OnboardingStep = "welcome" | "providers" | "setup" | "done";

export interface OnboardingState {
  step: OnboardingStep;
  probe: EnvironmentProbe | null;
  probing: boolean;
  chatProvider: string;
  embedProvider: string;
  /** Keys typed in the setup step, by provider, until they are stored. */
  keyInputs: Record<string, string>;
  /** The provider whose typed key is being stored. */
  savingKey: string | null;
  checking: boolean;
  checks: SetupCheck[] | null;
  finishing: boolean;

  /** Entering the providers step without a probe runs one (a failed probe is tried again only so). */
  goTo: (step: OnboardingStep) => void;
  /** Probes the environment unless a probe is running, and picks what it recommends. */
  runProbe: () => Promise<void>;
  pickChat: (provider: string) => void;
  pickEmbed: (provider: string) => void;
  setKeyInput: (provider: string, text: string) => void;
  /** Stores the key typed for a provider, if any; false when it was refused. */
  saveKey: (provider: string) => Promise<boolean>;
  finish: () => Promise<void>;
  /** A field of a provider is being edited: its check results are out of date and go at once. */
  clearChecksOf: (provider: string) => void;
  /** Closing: back at the welcome step, with no probe, typed keys or check results. */
  reset: () => void;
  /** Copies the commands that set up Ollama; false when the page may not write to the clipboard. */
  copyCommands: () => Promise<boolean>;
}

const INITIAL = {
  step: "welcome" as OnboardingStep,
  probe: null,
  probing: false,
  chatProvider: "openai",
  embedProvider: "openai",
  keyInputs: {},
  savingKey: null,
  checking: false,
  checks: null,
  finishing: false,
};

export const useOnboardingStore = create<OnboardingState>((set, get) => ({
  ...INITIAL,

  goTo: (step) => {
    set({ step });
    if (step === "providers" && !get().probe) void get().runProbe();
  },

  runProbe: async () => {
    if (get().probing) return;
    set({ probing: true });
    try {
      const result = await onboardingApi.probe();
      set({ probe: result });
      if (result.recommended_chat) set({ chatProvider: result.recommended_chat });
      if (result.recommended_embed) set({ embedProvider: result.recommended_embed });
    } catch (err) {
      notify({ variant: "error", title: "Probe failed", description: errorText(err) });
    } finally {
      set({ probing: false });
    }
  },

  pickChat: (provider) => set({ chatProvider: provider }),
  pickEmbed: (provider) => set({ embedProvider: provider }),
  setKeyInput: (provider, text) => set((s) => ({ keyInputs: { ...s.keyInputs, [provider]: text } })),

  saveKey: async (provider) => {
    const key = (get().keyInputs[provider] ?? "").trim();
    if (key === "") return true;
    set({ savingKey: provider });
    try {
      const saved = await saveApiKeyWithNotice(provider, key);
      if (saved) get().setKeyInput(provider, "");
      return saved;
    } finally {
      set({ savingKey: null });
    }
  },

  finish: async () => {
    const { chatProvider, embedProvider } = get();
    set({ checking: true, checks: null });
    let passed = false;
    try {
      for (const { provider } of setupSections(chatProvider, embedProvider)) {
        if (!(await get().saveKey(provider))) return;
      }
      await settingsEditsSettled();
      const results = await runSetupChecks(chatProvider, embedProvider, {
        test: settingsApi.testProvider,
        listModels: settingsApi.listProviderModels,
        settings: useSettingsStore.getState().settings,
      });
      set({ checks: results });
      passed = results.every((c) => c.ok);
      if (!passed) {
        notify({ variant: "error", title: "Not ready yet", description: "Fix what is marked below, then press Finish again." });
      }
    } finally {
      set({ checking: false });
    }
    if (!passed) return;
    set({ finishing: true });
    try {
      await onboardingApi.complete(chatProvider, embedProvider);
      await useSettingsStore.getState().reload();
      notify({ variant: "success", title: "You're all set!" });
      set({ step: "done" });
    } catch (err) {
      notify({ variant: "error", title: "Setup failed", description: errorText(err) });
    } finally {
      set({ finishing: false });
    }
  },

  clearChecksOf: (provider) => {
    const { checks } = get();
    if (!checks?.some((c) => c.provider === provider)) return;
    set({ checks: checks.filter((c) => c.provider !== provider) });
  },

  reset: () => set({ step: "welcome", probe: null, keyInputs: {}, checks: null }),

  copyCommands: () =>
    copyText(OLLAMA_COMMANDS.join("\n")).then(
      () => true,
      () => false,
    ),
}));

useSettingsStore.subscribe((now, before) => {
  if (now.settings?.providers !== before.settings?.providers) useOnboardingStore.setState({ checks: null });
});

/** For tests: the walk through as on a fresh start. */
export function resetOnboardingStoreForTests(): void {
  useOnboardingStore.setState(INITIAL);
}
