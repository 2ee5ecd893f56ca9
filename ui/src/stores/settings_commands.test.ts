// The settings view's commands besides edits, against a fake bridge: what each gives back and what it says.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridgeForTests } from "../api/bridge";
import { FakeBridge } from "../testing/fake_bridge";
import { setStoreNotifier, type StoreNotice } from "./notify";
import {
  checkForUpdates,
  clearTelemetry,
  installUpdate,
  slideThemeChoices,
  telemetryCount,
  telemetryLog,
  testProvider,
} from "./settings_commands";

let bridge: FakeBridge;
let notices: StoreNotice[];
const reply = (value: unknown) => (bridge.answer = () => Promise.resolve(value));
const refuse = (message: string) => (bridge.answer = () => Promise.reject({ kind: "other", message }));

beforeEach(() => {
  bridge = new FakeBridge();
  setBridgeForTests(bridge);
  notices = [];
  setStoreNotifier((n) => notices.push(n));
});
afterEach(() => {
  setBridgeForTests(null);
  setStoreNotifier(null);
});

describe("provider test", () => {
  it.each([
    { name: "an answer", answer: () => reply({ ok: true, latency_ms: 42, error: null }), want: { ok: true, latency: 42 } },
    {
      name: "a refusal by the provider",
      answer: () => reply({ ok: false, latency_ms: 3, error: "401 unauthorised" }),
      want: { ok: false, error: "401 unauthorised" },
    },
    { name: "a failure without text", answer: () => reply({ ok: false, latency_ms: 3, error: null }), want: { ok: false, error: "failed" } },
    { name: "a failed command", answer: () => refuse("unknown provider: x"), want: { ok: false, error: "unknown provider: x" } },
  ])("$name", async ({ answer, want }) => {
    answer();
    expect(await testProvider("openai", "embed")).toEqual(want);
    expect(bridge.invocations[0]).toEqual({ cmd: "test_provider", payload: { args: { provider: "openai", mode: "embed" } } });
    expect(notices).toEqual([]);
  });
});

describe("updates", () => {
  const check = { available: false, current_version: "0.1.0", new_version: null, notes: null, error: null };
  it.each([
    { name: "nothing newer", result: check, told: [{ variant: "info", title: "You're on the latest version" }] },
    {
      name: "an error in the answer",
      result: { ...check, error: "no updater endpoint" },
      told: [{ variant: "error", title: "Update check failed", description: "no updater endpoint" }],
    },
    { name: "a newer version", result: { ...check, available: true, new_version: "0.2.0" }, told: [] },
  ])("a check finding $name gives its answer", async ({ result, told }) => {
    reply(result);
    expect(await checkForUpdates()).toEqual(result);
    expect(notices).toEqual(told);
  });

  it("a failed check gives null and says so; an install says how it went", async () => {
    refuse("offline");
    expect(await checkForUpdates()).toBeNull();
    await installUpdate();
    reply(null);
    await installUpdate();
    expect(notices).toEqual([
      { variant: "error", title: "Update check failed", description: "offline" },
      { variant: "error", title: "Install failed", description: "offline" },
      { variant: "success", title: "Update installed", description: "Restart the app to apply." },
    ]);
  });
});

describe("telemetry", () => {
  it("the log comes newest first, asked with its limit; a failed read is told and gives null", async () => {
    const events = [1, 2, 3].map((ts) => ({ ts, kind: "ask", data: null }));
    reply(events);
    expect((await telemetryLog(50))?.map((e) => e.ts)).toEqual([3, 2, 1]);
    expect(bridge.invocations[0]).toEqual({ cmd: "list_telemetry_events", payload: { args: { limit: 50 } } });
    refuse("unreadable");
    expect(await telemetryLog(50)).toBeNull();
    expect(notices).toEqual([{ variant: "error", title: "Read failed", description: "unreadable" }]);
  });

  it.each([
    { name: "a count", answer: () => reply({ enabled: true, count: 7 }), want: 7 },
    { name: "no count", answer: () => reply({ enabled: true }), want: null },
    { name: "a failure", answer: () => refuse("x"), want: null },
  ])("the count of $name is $want", async ({ answer, want }) => {
    answer();
    expect(await telemetryCount()).toBe(want);
  });

  it("clearing says how it went", async () => {
    expect(await clearTelemetry()).toBe(true);
    refuse("locked");
    expect(await clearTelemetry()).toBe(false);
    expect(notices).toEqual([
      { variant: "info", title: "Telemetry cleared" },
      { variant: "error", title: "Clear failed", description: "locked" },
    ]);
  });
});

describe("slide themes", () => {
  it("are offered by id and name, a nameless one by its id, an id-less one not at all; none on failure", async () => {
    reply([{ id: "minimal-light", name: "Minimal Light" }, { id: "bold" }, { name: "broken" }]);
    expect(await slideThemeChoices()).toEqual([
      { id: "minimal-light", name: "Minimal Light" },
      { id: "bold", name: "bold" },
    ]);
    refuse("no themes");
    expect(await slideThemeChoices()).toEqual([]);
    expect(notices).toEqual([]);
  });
});
