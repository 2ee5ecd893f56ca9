// @vitest-environment jsdom
// The shell's start-up calls: onboarding, the silent update check, failures and late answers.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridgeForTests } from "../api/bridge";
import type { Toast } from "../components/toast";
import { useSettingsStore } from "../stores/settings";
import { useWorkspacesStore } from "../stores/workspaces";
import { FakeBridge } from "../testing/fake_bridge";
import { runStartup, type StartupHooks } from "./startup";

interface Script {
  settings?: Record<string, unknown> | Error;
  workspaces?: unknown[] | Error;
  update?: Record<string, unknown>;
}

let bridge: FakeBridge;
let toasts: Omit<Toast, "id">[];
let onboardingOpened: number;
let updatesOpened: number;
let failure: string | null;
let alive: boolean;

function setup(script: Script) {
  bridge.answer = async (cmd) => {
    if (cmd === "get_settings") {
      if (script.settings instanceof Error) throw { kind: "io", message: "io: " + script.settings.message };
      return { settings: script.settings ?? {}, keys_present: {} };
    }
    if (cmd === "list_workspaces") {
      if (script.workspaces instanceof Error) throw { kind: "database", message: "database error: locked" };
      return script.workspaces ?? [];
    }
    if (cmd === "check_for_updates") return script.update;
    throw new Error(cmd);
  };
}

const hooks = (): StartupHooks => ({
  alive: () => alive,
  push: (t) => {
    toasts.push(t);
    return String(toasts.length);
  },
  openOnboarding: () => onboardingOpened++,
  openUpdates: () => updatesOpened++,
  settingsFailed: (m) => (failure = m),
});

const flush = () => new Promise((done) => setTimeout(done, 0));

beforeEach(() => {
  bridge = new FakeBridge();
  setBridgeForTests(bridge);
  toasts = [];
  onboardingOpened = 0;
  updatesOpened = 0;
  failure = null;
  alive = true;
  useSettingsStore.setState({ loaded: false, settings: null, keysPresent: {} });
  useWorkspacesStore.setState({ workspaces: [], activeId: null });
});
afterEach(() => setBridgeForTests(null));

describe("shell start-up", () => {
  it("a fresh installation opens onboarding; settings then workspaces are loaded in order", async () => {
    setup({ settings: { onboarded: false, updater: { check_on_startup: false } }, workspaces: [{ id: "w", name: "W", sources: [] }] });
    await runStartup(hooks());
    expect(onboardingOpened).toBe(1);
    expect(useSettingsStore.getState().loaded).toBe(true);
    expect(useWorkspacesStore.getState().activeId).toBe("w");
    expect(bridge.invocations.map((i) => i.cmd)).toEqual(["get_settings", "list_workspaces"]);
    expect(toasts).toEqual([]);
  });

  it.each([
    { name: "an update found shows the notice naming the Updates card", update: { available: true, new_version: "1.2.0" }, want: 1 },
    { name: "available without a version shows nothing", update: { available: true, new_version: null }, want: 0 },
    { name: "nothing found shows nothing", update: { available: false, new_version: null }, want: 0 },
  ])("$name", async ({ update, want }) => {
    setup({ settings: { onboarded: true, updater: { check_on_startup: true } }, update });
    await runStartup(hooks());
    await flush();
    expect(onboardingOpened).toBe(0);
    expect(toasts.length).toBe(want);
    if (want) {
      expect(toasts[0]).toMatchObject({ variant: "info", title: "Update available: v1.2.0" });
      expect(toasts[0].description).toContain("Settings → Updates");
      // Its button takes the user to the card with the install button.
      toasts[0].action?.run();
      expect(updatesOpened).toBe(1);
    }
  });

  it("makes no update check when check_on_startup is off", async () => {
    setup({ settings: { onboarded: true, updater: { check_on_startup: false } } });
    await runStartup(hooks());
    expect(bridge.invocations.some((i) => i.cmd === "check_for_updates")).toBe(false);
  });

  it("a failed settings load shows the error, reports it for Retry, and still loads the workspaces", async () => {
    setup({ settings: new Error("denied"), workspaces: new Error() });
    await runStartup(hooks());
    expect(useSettingsStore.getState().loaded).toBe(false);
    expect(failure).toBe("io: denied");
    expect(toasts).toEqual([
      { variant: "error", title: "Failed to load settings", description: "io: denied" },
      { variant: "error", title: "Failed to load workspaces", description: "database error: locked" },
    ]);
  });

  it("answers arriving after the shell went away are dropped", async () => {
    setup({ settings: { onboarded: false } });
    const run = runStartup(hooks());
    alive = false;
    await run;
    expect(useSettingsStore.getState().loaded).toBe(false);
    expect(onboardingOpened).toBe(0);
    expect(bridge.invocations.map((i) => i.cmd)).toEqual(["get_settings"]);
  });
});
