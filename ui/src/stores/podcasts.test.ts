import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeForTests } from "../api/bridge";
import type { PodcastSummary } from "../api/types";
import { FakeBridge } from "../testing/fake_bridge";
import { setStoreNotifier, type StoreNotice } from "./notify";
import {
  createEpisodePlayer,
  installPodcastSubscriptions,
  loadEpisodeVoices,
  resetPodcastStoreForTests,
  usePodcastStore,
} from "./podcasts";

let bridge: FakeBridge;
let notices: StoreNotice[];
const state = () => usePodcastStore.getState();
const calls = (cmd: string) => bridge.invocations.filter((i) => i.cmd === cmd).map((i) => i.payload);

const summary = (id: string, workspace_id = "w1", title = `Episode ${id}`): PodcastSummary => ({
  id,
  workspace_id,
  title,
  description: "",
  turn_count: 4,
  created_at: 1,
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

beforeEach(async () => {
  bridge = new FakeBridge();
  setBridgeForTests(bridge);
  resetPodcastStoreForTests();
  notices = [];
  setStoreNotifier((n) => notices.push(n));
  await installPodcastSubscriptions();
});
afterEach(() => {
  setBridgeForTests(null);
  setStoreNotifier(null);
});

describe("list operations", () => {
  it("setList, upsert in place or at the front, remove", () => {
    state().setList("w1", [summary("a"), summary("b")]);
    state().upsert({ ...summary("b"), title: "B2" });
    state().upsert(summary("c"));
    state().upsert(summary("x", "w2"));
    expect(state().byWorkspace.w1.map((e) => [e.id, e.title])).toEqual([
      ["c", "Episode c"],
      ["a", "Episode a"],
      ["b", "B2"],
    ]);
    expect(state().byWorkspace.w2.map((e) => e.id)).toEqual(["x"]);
    const before = state().byWorkspace;
    state().remove("w1", "a");
    expect(state().byWorkspace.w1.map((e) => e.id)).toEqual(["c", "b"]);
    expect(state().byWorkspace).not.toBe(before);
  });

  it("in-flight entries: defaults, update and clear by request id, unknown ids change nothing", () => {
    state().startInflight("w1", "r1");
    expect(state().inflight.w1).toMatchObject({ request_id: "r1", workspace_id: "w1", phase: "preparing", message: "Starting…" });
    expect(Math.abs(state().inflight.w1.started_at - Date.now())).toBeLessThan(1000);
    state().startInflight("w2", "r2", "outline", "Drafting the outline…");
    state().updateInflight("r1", "dialogue", "Writing the dialogue…");
    const before = state().inflight;
    state().updateInflight("nope", "saving", "x");
    state().clearInflight("nope");
    expect(state().inflight).toBe(before);
    expect(state().inflight.w1).toMatchObject({ phase: "dialogue", message: "Writing the dialogue…" });
    state().clearInflight("r1");
    expect(Object.keys(state().inflight)).toEqual(["w2"]);
  });
});

describe("a generation", () => {
  it("sends the options, follows progress and ends with its episode and a toast", async () => {
    bridge.answer = (cmd) => Promise.resolve(cmd === "generate_podcast" ? { request_id: "r1" } : null);
    const options = { focus: "", tone: "t", target_turns: 18, language: "auto" };
    expect(await state().generate("w1", options)).toBe(true);
    expect(calls("generate_podcast")).toEqual([{ args: { workspace_id: "w1", options } }]);
    bridge.emit("podcast:progress", { request_id: "r1", workspace_id: "w1", phase: "outline", message: "Drafting the outline…" });
    expect(state().inflight.w1).toMatchObject({ phase: "outline", message: "Drafting the outline…" });
    bridge.emit("podcast:complete", { request_id: "r1", podcast: summary("e1", "w1", "Tides") });
    expect(state().inflight.w1).toBeUndefined();
    expect(state().byWorkspace.w1.map((e) => e.id)).toEqual(["e1"]);
    expect(notices).toEqual([{ variant: "success", title: "Episode ready", description: "Tides" }]);
  });

  it("a generation of another workspace adds its episode there without touching the shown one", async () => {
    state().setList("w1", [summary("a")]);
    state().startInflight("w2", "r2");
    bridge.emit("podcast:complete", { request_id: "r2", podcast: summary("z", "w2") });
    expect(state().byWorkspace.w1.map((e) => e.id)).toEqual(["a"]);
    expect(state().byWorkspace.w2.map((e) => e.id)).toEqual(["z"]);
    expect(state().inflight).toEqual({});
  });

  it("events that arrive before generate_podcast answers are applied when it does", async () => {
    const reply = deferred<unknown>();
    bridge.answer = (cmd) => (cmd === "generate_podcast" ? reply.promise : Promise.resolve(null));
    const started = state().generate("w1", {});
    bridge.emit("podcast:progress", { request_id: "r1", workspace_id: "w1", phase: "outline", message: "Drafting the outline…" });
    reply.resolve({ request_id: "r1" });
    await started;
    expect(state().inflight.w1).toMatchObject({ request_id: "r1", phase: "outline" });
  });

  it.each([
    { name: "an error", event: "podcast:error", payload: { request_id: "r1", error: "no indexed content", kind: "other" } },
    { name: "a completion", event: "podcast:complete", payload: { request_id: "r1", podcast: summary("e1") } },
  ])("a job that ends before generate_podcast answers leaves no entry ($name)", async ({ event, payload }) => {
    const reply = deferred<unknown>();
    bridge.answer = (cmd) => (cmd === "generate_podcast" ? reply.promise : Promise.resolve(null));
    const started = state().generate("w1", {});
    bridge.emit(event, payload);
    reply.resolve({ request_id: "r1" });
    expect(await started).toBe(true);
    expect(state().inflight).toEqual({});
  });

  it("a second submit while the first has not answered starts nothing", async () => {
    const reply = deferred<unknown>();
    bridge.answer = (cmd) => (cmd === "generate_podcast" ? reply.promise : Promise.resolve(null));
    const first = state().generate("w1", {});
    expect(await state().generate("w1", {})).toBe(false);
    reply.resolve({ request_id: "r1" });
    await first;
    expect(await state().generate("w1", {})).toBe(false);
    expect(calls("generate_podcast")).toHaveLength(1);
  });

  it("a refused start makes no entry and shows why", async () => {
    bridge.answer = () => Promise.reject({ kind: "missing_api_key", message: "api key for 'openai' is missing — set it in Settings" });
    expect(await state().generate("w1", {})).toBe(false);
    expect(state().inflight).toEqual({});
    expect(notices).toEqual([
      { variant: "error", title: "Could not start generation", description: "api key for 'openai' is missing — set it in Settings" },
    ]);
  });

  it("a failure clears the entry and shows the error", () => {
    state().startInflight("w1", "r1");
    bridge.emit("podcast:error", { request_id: "r1", error: "chat stream error: boom", kind: "other" });
    expect(state().inflight).toEqual({});
    expect(notices).toEqual([{ variant: "error", title: "Podcast generation failed", description: "chat stream error: boom" }]);
  });
});

describe("cancel", () => {
  it.each([
    { name: "answered", answer: () => Promise.resolve(null) },
    { name: "failed", answer: () => Promise.reject({ kind: "other", message: "gone" }) },
  ])("clears the entry whatever the back end answered ($name), and the cancelled error is no failure", async ({ answer }) => {
    state().startInflight("w1", "r1");
    bridge.answer = answer;
    await state().cancel("w1");
    expect(calls("cancel_podcast")).toEqual([{ args: { request_id: "r1" } }]);
    expect(state().inflight).toEqual({});
    bridge.emit("podcast:error", { request_id: "r1", error: "operation cancelled", kind: "cancelled" });
    expect(notices).toEqual([]);
  });

  it("a completion that beats the cancel still brings its episode", async () => {
    state().startInflight("w1", "r1");
    await state().cancel("w1");
    bridge.emit("podcast:complete", { request_id: "r1", podcast: summary("late") });
    expect(state().byWorkspace.w1.map((e) => e.id)).toEqual(["late"]);
    expect(notices.map((n) => n.title)).toEqual(["Episode ready"]);
  });
});

describe("library calls", () => {
  it("loadList stores the list, keeps the old one on failure, and drops a stale answer", async () => {
    bridge.answer = () => Promise.resolve([summary("a")]);
    await state().loadList("w1");
    expect(state().byWorkspace.w1.map((e) => e.id)).toEqual(["a"]);
    await state().loadList("w1", () => false);
    bridge.answer = () => Promise.resolve([summary("b")]);
    await state().loadList("w1", () => false);
    expect(state().byWorkspace.w1.map((e) => e.id)).toEqual(["a"]);
    bridge.answer = () => Promise.reject({ kind: "workspace_not_found", message: "workspace not found: w1" });
    await state().loadList("w1");
    expect(state().byWorkspace.w1.map((e) => e.id)).toEqual(["a"]);
    expect(notices).toEqual([{ variant: "error", title: "Could not load podcasts", description: "workspace not found: w1" }]);
  });

  it("deleteEpisode removes on success with a toast; a failure keeps the list", async () => {
    state().setList("w1", [summary("a"), summary("b")]);
    expect(await state().deleteEpisode("w1", "a")).toBe(true);
    expect(calls("delete_podcast")).toEqual([{ args: { workspace_id: "w1", id: "a" } }]);
    bridge.answer = () => Promise.reject({ kind: "io", message: "io: permission denied" });
    expect(await state().deleteEpisode("w1", "b")).toBe(false);
    expect(state().byWorkspace.w1.map((e) => e.id)).toEqual(["b"]);
    expect(notices).toEqual([
      { variant: "success", title: "Episode deleted" },
      { variant: "error", title: "Could not delete episode", description: "io: permission denied" },
    ]);
  });

  it("loadEpisode answers the episode, or null with a toast", async () => {
    const episode = { ...summary("a"), turns: [], user_prompt: "", version: 1 };
    bridge.answer = () => Promise.resolve(episode);
    expect(await state().loadEpisode("w1", "a")).toEqual(episode);
    bridge.answer = () => Promise.reject("invalid args");
    expect(await state().loadEpisode("w1", "a")).toBeNull();
    expect(notices).toEqual([{ variant: "error", title: "Could not load episode", description: "invalid args" }]);
  });
});

describe("the episode player's speech", () => {
  /** The window's speech synthesis with two voices; records the voice of each utterance. */
  function stubSpeech() {
    const spoken: (string | undefined)[] = [];
    class Utterance {
      voice: { name: string } | null = null;
      lang = "";
      rate = 1;
      pitch = 1;
      constructor(public text: string) {}
      addEventListener() {}
    }
    const voices = [
      { name: "Daniel", lang: "en-GB" },
      { name: "Samantha", lang: "en-US" },
    ];
    const synth = {
      getVoices: () => voices,
      speak: (u: Utterance) => spoken.push(u.voice?.name),
      cancel() {},
      pause() {},
      resume() {},
    };
    vi.stubGlobal("speechSynthesis", synth);
    vi.stubGlobal("SpeechSynthesisUtterance", Utterance);
    return spoken;
  }
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    { name: "a shown player takes the chosen voices", current: true, want: ["Samantha"] },
    { name: "a player that has gone keeps the default voice", current: false, want: [undefined] },
  ])("$name", async ({ current, want }) => {
    const spoken = stubSpeech();
    const player = createEpisodePlayer();
    await loadEpisodeVoices(player, () => current);
    player.setTurns([{ speaker: "host", text: "Welcome." }]);
    player.play();
    expect(spoken).toEqual(want);
  });

  it("without speech synthesis the player says it is unsupported and waits for no voices", async () => {
    vi.stubGlobal("speechSynthesis", undefined);
    const player = createEpisodePlayer();
    expect(player.snapshot.unsupported).toBe(true);
    await loadEpisodeVoices(player, () => true);
  });
});
