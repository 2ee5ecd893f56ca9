// The onboarding walk through against a fake bridge: the probe and its recommendations, the keys typed,
// Finish stopping at a refused key, check results dropped when the settings change, closing.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeForTests } from "../api/bridge";
import type { EnvironmentProbe } from "../api/types";
import { FakeBridge } from "../testing/fake_bridge";
import { setStoreNotifier, type StoreNotice } from "./notify";
import { resetOnboardingStoreForTests, useOnboardingStore } from "./onboarding";
import { useSettingsStore } from "./settings";

let bridge: FakeBridge;
let notices: StoreNotice[];
const state = () => useOnboardingStore.getState();
const sent = (cmd: string) => bridge.invocations.filter((i) => i.cmd === cmd).map((i) => i.payload);
const probe = (chat: string | null, embed: string | null): EnvironmentProbe => ({
  providers: {},
  any_chat_ready: false,
  any_embed_ready: false,
  recommended_chat: chat,
  recommended_embed: embed,
});

beforeEach(() => {
  bridge = new FakeBridge();
  setBridgeForTests(bridge);
  notices = [];
  setStoreNotifier((n) => notices.push(n));
  resetOnboardingStoreForTests();
  useSettingsStore.setState({ loaded: true, settings: { providers: {} }, keysPresent: {} });
});
afterEach(() => {
  setBridgeForTests(null);
  setStoreNotifier(null);
  vi.unstubAllGlobals();
});

describe("the probe", () => {
  it("runs once on entering the providers step and picks what it recommends", async () => {
    let answer!: (p: EnvironmentProbe) => void;
    bridge.answer = () => new Promise((ok) => (answer = ok));
    state().goTo("providers");
    state().goTo("providers");
    void state().runProbe();
    expect(state().probing).toBe(true);
    answer(probe("ollama", null));
    await vi.waitFor(() => expect(state().probing).toBe(false));
    expect(sent("probe_environment")).toHaveLength(1);
    expect([state().chatProvider, state().embedProvider]).toEqual(["ollama", "openai"]);
    state().goTo("setup");
    state().goTo("providers");
    expect(sent("probe_environment")).toHaveLength(1);
  });

  it("a failed probe is told and tried again only on entering the step again", async () => {
    bridge.answer = () => Promise.reject({ kind: "other", message: "probe crashed" });
    state().goTo("providers");
    await vi.waitFor(() => expect(notices).toHaveLength(1));
    expect(notices[0]).toEqual({ variant: "error", title: "Probe failed", description: "probe crashed" });
    expect(state().probe).toBeNull();
    state().goTo("welcome");
    state().goTo("providers");
    await vi.waitFor(() => expect(sent("probe_environment")).toHaveLength(2));
  });
});

describe("keys, checks and closing", () => {
  it("a refused key stops Finish before any check, keeping what was typed", async () => {
    bridge.answer = (cmd) =>
      cmd === "set_api_key" ? Promise.reject({ kind: "other", message: "keyring locked" }) : Promise.resolve(null);
    state().setKeyInput("openai", "  sk-1 ");
    await state().finish();
    expect(sent("set_api_key")).toEqual([{ args: { provider: "openai", key: "sk-1" } }]);
    expect(sent("test_provider")).toEqual([]);
    expect(state()).toMatchObject({ checking: false, savingKey: null, checks: null, step: "welcome" });
    expect(state().keyInputs.openai).toBe("  sk-1 ");
    expect(notices).toEqual([{ variant: "error", title: "Save failed", description: "keyring locked" }]);
  });

  it("an empty typed key stores nothing and counts as done", async () => {
    state().setKeyInput("openai", "   ");
    expect(await state().saveKey("openai")).toBe(true);
    expect(sent("set_api_key")).toEqual([]);
  });

  it("check results go when a provider's fields change, not when other settings do", () => {
    const checks = [{ provider: "openai", role: "chat" as const, ok: true, detail: "12 ms" }];
    useOnboardingStore.setState({ checks });
    useSettingsStore.setState({ settings: { ...useSettingsStore.getState().settings, telemetry_enabled: true } });
    expect(state().checks).toBe(checks);
    useSettingsStore.setState({ settings: { providers: { openai: { chat_model: "gpt" } } } });
    expect(state().checks).toBeNull();
  });

  it("closing goes back to the welcome step without probe, typed keys or checks, and keeps the picks", () => {
    useOnboardingStore.setState({ step: "setup", probe: probe(null, null), checks: [] });
    state().pickChat("anthropic");
    state().setKeyInput("anthropic", "k");
    state().reset();
    expect(state()).toMatchObject({ step: "welcome", probe: null, keyInputs: {}, checks: null, chatProvider: "anthropic" });
  });

  it.each([
    { name: "a clipboard that takes it", clipboard: { writeText: () => Promise.resolve() }, want: true },
    { name: "a refusing clipboard", clipboard: { writeText: () => Promise.reject(new Error("denied")) }, want: false },
    { name: "no clipboard", clipboard: undefined, want: false },
  ])("copying the Ollama commands with $name gives $want", async ({ clipboard, want }) => {
    const written: string[] = [];
    const wrapped = clipboard && { writeText: (t: string) => (written.push(t), clipboard.writeText()) };
    vi.stubGlobal("navigator", { clipboard: wrapped });
    expect(await state().copyCommands()).toBe(want);
    if (clipboard) expect(written).toEqual(["ollama pull nomic-embed-text\nollama pull qwen2.5:7b\nollama serve"]);
  });
});
