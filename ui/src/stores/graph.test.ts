// The graph store's rules, its commands and its window-lifetime subscriptions, driven through a fake bridge:
// what each command sends, what it stores, which toast it shows.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridgeForTests } from "../api/bridge";
import type { ChunkGraph, KgGraph, KgProgress } from "../api/types";
import { FakeBridge } from "../testing/fake_bridge";
import {
  EARLY_CITATIONS_TTL_MS,
  applyKgCompletion,
  installGraphSubscriptions,
  onKgCompletion,
  useGraphStore,
  viewModeOf,
} from "./graph";
import { setStoreNotifier, type StoreNotice } from "./notify";
import { useWorkspacesStore } from "./workspaces";

const initial = useGraphStore.getState();
const chunkGraph = (ws: string): ChunkGraph => ({ workspace_id: ws, nodes: [], edges: [], sampled: false, total_chunks: 0 });
const kgGraph = (ws: string): KgGraph => ({
  workspace_id: ws,
  nodes: [],
  edges: [],
  stats: { entity_count: 0, relation_count: 0, processed_chunks: 0, total_chunks: 0 },
});
const progress = (ws: string, processed: number): KgProgress => ({
  workspace_id: ws,
  total: 10,
  processed,
  new_entities: 1,
  new_relations: 0,
  failed: 0,
  current_file: "/docs/a.txt",
});

let bridge: FakeBridge;
let toasts: StoreNotice[];
const sent = (cmd: string) => bridge.invocations.filter((i) => i.cmd === cmd).map((i) => i.payload);
beforeEach(() => {
  useGraphStore.setState(initial, true);
  bridge = new FakeBridge();
  setBridgeForTests(bridge);
  toasts = [];
  setStoreNotifier((t) => toasts.push(t));
});
afterEach(() => {
  setBridgeForTests(null);
  setStoreNotifier(null);
});

describe("pulses", () => {
  it("an empty list fires nothing and leaves an earlier pulse alone", () => {
    const s = useGraphStore.getState();
    s.fire("w1", [1, 2]);
    const before = useGraphStore.getState().pulse.w1;
    s.fire("w1", []);
    expect(useGraphStore.getState().pulse.w1).toBe(before);
  });

  it("a second pulse replaces the first with the next id and a fresh start", () => {
    const s = useGraphStore.getState();
    s.fire("w1", [1, 2]);
    const first = useGraphStore.getState().pulse.w1!;
    s.fire("w1", [3]);
    const second = useGraphStore.getState().pulse.w1!;
    expect(second.id).toBe(first.id + 1);
    expect(second.activeNodeIds).toEqual([3]);
    expect(second.startedAt).toBeGreaterThanOrEqual(first.startedAt);
  });

  it("pulses are kept per workspace and cleared one at a time", () => {
    const s = useGraphStore.getState();
    s.fire("w1", [1]);
    s.fire("w2", [2]);
    s.clearPulse("w1");
    expect(useGraphStore.getState().pulse.w1).toBeNull();
    expect(useGraphStore.getState().pulse.w2?.activeNodeIds).toEqual([2]);
  });
});

describe("graphs and errors", () => {
  it("storing a graph clears that workspace's error only", () => {
    const s = useGraphStore.getState();
    s.setError("w1", "boom");
    s.setError("w2", "other");
    s.setGraph("w1", chunkGraph("w1"));
    s.setKgError("w1", "kg boom");
    s.setKgGraph("w1", kgGraph("w1"));
    const after = useGraphStore.getState();
    expect(after.errors).toEqual({ w1: null, w2: "other" });
    expect(after.kgErrors.w1).toBeNull();
  });

  it("invalidating drops only the knowledge graph of that workspace", () => {
    const s = useGraphStore.getState();
    s.setGraph("w1", chunkGraph("w1"));
    s.setKgGraph("w1", kgGraph("w1"));
    s.setKgGraph("w2", kgGraph("w2"));
    s.invalidateKg("w1");
    const after = useGraphStore.getState();
    expect(after.kgByWorkspace.w1).toBeUndefined();
    expect(after.kgByWorkspace.w2).toBeDefined();
    expect(after.byWorkspace.w1).toBeDefined();
  });

  it("the mode is embeddings until chosen, per workspace", () => {
    useGraphStore.getState().setViewMode("w1", "kg");
    expect(viewModeOf(useGraphStore.getState(), "w1")).toBe("kg");
    expect(viewModeOf(useGraphStore.getState(), "w2")).toBe("embeddings");
  });

  it("summaries are kept by chunk id and can be removed", () => {
    const s = useGraphStore.getState();
    s.setSummary(7, { status: "ready", text: "x" });
    s.setSummary(8, { status: "error", text: "y" });
    s.clearSummary(7);
    expect(useGraphStore.getState().summaries).toEqual({ 8: { status: "error", text: "y" } });
  });
});

describe("window-lifetime subscriptions", () => {
  let inFlight: Map<string, string>;
  let chatListeners: Set<() => void>;
  const chat = {
    lookup: (id: string) => inFlight.get(id) ?? null,
    subscribe: (listener: () => void) => {
      chatListeners.add(listener);
      return () => void chatListeners.delete(listener);
    },
  };
  const chatChanged = () => chatListeners.forEach((l) => l());
  beforeEach(() => {
    inFlight = new Map([["r1", "w1"]]);
    chatListeners = new Set();
  });

  it("kg progress and completion reach the store without any view", async () => {
    const stop = await installGraphSubscriptions(chat);
    useGraphStore.getState().setKgGraph("w1", kgGraph("w1"));
    bridge.emit("kg:progress", progress("w1", 3));
    expect(useGraphStore.getState().kgExtraction.w1?.processed).toBe(3);

    const heard: string[] = [];
    const unlisten = onKgCompletion((c) => heard.push(`${c.workspace_id}:${c.stats.new_entities}`));
    bridge.emit("kg:complete", { workspace_id: "w1", stats: { processed: 10, new_entities: 4, new_relations: 2, failed: 0 } });
    unlisten();
    const after = useGraphStore.getState();
    expect(after.kgExtraction.w1).toBeNull();
    expect(after.kgByWorkspace.w1).toBeUndefined();
    expect(heard).toEqual(["w1:4"]);
    stop();
    expect(bridge.listenerCount()).toBe(0);
  });

  it.each([
    { name: "a request that is not in flight", payload: { request_id: "other", citations: [{ chunk_id: 1 }] } },
    { name: "an empty citation list", payload: { request_id: "r1", citations: [] } },
  ])("chat citations of $name leave the graph alone", async ({ payload }) => {
    const stop = await installGraphSubscriptions(chat);
    bridge.emit("chat:citations", payload);
    expect(useGraphStore.getState().pulse).toEqual({});
    stop();
  });

  it("citations that come before the chat knows the request fire once it does, and only once", async () => {
    const stop = await installGraphSubscriptions(chat);
    bridge.emit("chat:citations", { request_id: "r2", citations: [{ chunk_id: 5 }] });
    chatChanged();
    expect(useGraphStore.getState().pulse).toEqual({});
    inFlight.set("r2", "w2");
    chatChanged();
    const pulse = useGraphStore.getState().pulse.w2;
    expect(pulse?.activeNodeIds).toEqual([5]);
    chatChanged();
    expect(useGraphStore.getState().pulse.w2).toBe(pulse);
    stop();
    expect(chatListeners.size).toBe(0);
  });

  it("held citations of a request the chat never knows are dropped after a while", async () => {
    const stop = await installGraphSubscriptions(chat);
    const realNow = Date.now;
    try {
      bridge.emit("chat:citations", { request_id: "r3", citations: [{ chunk_id: 5 }] });
      const later = realNow() + EARLY_CITATIONS_TTL_MS;
      Date.now = () => later;
      chatChanged();
      inFlight.set("r3", "w1");
      chatChanged();
      expect(useGraphStore.getState().pulse).toEqual({});
    } finally {
      Date.now = realNow;
      stop();
    }
  });

  it("chat citations of an in-flight request fire its workspace with the chunk ids in order", async () => {
    const stop = await installGraphSubscriptions(chat);
    bridge.emit("chat:citations", { request_id: "r1", citations: [{ chunk_id: 9 }, { chunk_id: 4 }] });
    expect(useGraphStore.getState().pulse.w1?.activeNodeIds).toEqual([9, 4]);
    stop();
  });
});

const notFound = { kind: "workspace_not_found", message: "workspace not found: w1" };
const graphW1 = chunkGraph("w1");
const kgW1 = kgGraph("w1");

describe("building and loading", () => {
  it("the passage graph is asked with 6 neighbours and 0.55, no node cap, and stored", async () => {
    bridge.answer = () => Promise.resolve(graphW1);
    const running = useGraphStore.getState().buildPassageGraph("w1");
    expect(useGraphStore.getState().building.w1).toBe(true);
    await running;
    expect(sent("build_workspace_graph")).toEqual([
      { args: { workspace_id: "w1", k_neighbours: 6, min_similarity: 0.55 } },
    ]);
    const s = useGraphStore.getState();
    expect(s.byWorkspace.w1).toEqual(graphW1);
    expect(s.building.w1).toBe(false);
    expect(toasts).toEqual([]);
  });

  it.each([
    {
      name: "passage graph",
      run: () => useGraphStore.getState().buildPassageGraph("w1"),
      title: "Couldn't build the graph",
      error: () => useGraphStore.getState().errors.w1,
      busy: () => useGraphStore.getState().building.w1,
    },
    {
      name: "knowledge graph",
      run: () => useGraphStore.getState().loadKnowledgeGraph("w1"),
      title: "Couldn't build the knowledge graph",
      error: () => useGraphStore.getState().kgErrors.w1,
      busy: () => useGraphStore.getState().kgBuilding.w1,
    },
  ])("a failed $name build stores the message and toasts it", async ({ run, title, error, busy }) => {
    bridge.answer = () => Promise.reject(notFound);
    await run();
    expect(error()).toBe("workspace not found: w1");
    expect(busy()).toBe(false);
    expect(toasts).toEqual([{ variant: "error", title, description: "workspace not found: w1" }]);
  });

  it("a failed rebuild keeps the stored graph", async () => {
    useGraphStore.getState().setGraph("w1", graphW1);
    bridge.answer = () => Promise.reject("refused");
    await useGraphStore.getState().buildPassageGraph("w1");
    expect(useGraphStore.getState().byWorkspace.w1).toEqual(graphW1);
    expect(useGraphStore.getState().errors.w1).toBe("refused");
  });
});

describe("extraction", () => {
  it.each([
    { force: false, want: false },
    { force: true, want: true },
  ])("force $force is sent as is, with a zero progress shown at once", async ({ force, want }) => {
    let finish!: (v: unknown) => void;
    bridge.answer = () => new Promise((ok) => (finish = ok));
    const running = useGraphStore.getState().startExtraction("w1", force);
    expect(useGraphStore.getState().kgExtraction.w1).toEqual({
      workspace_id: "w1",
      total: 0,
      processed: 0,
      new_entities: 0,
      new_relations: 0,
      failed: 0,
      current_file: null,
    });
    expect(sent("extract_workspace_kg")).toEqual([{ args: { workspace_id: "w1", force: want } }]);
    finish({ processed: 0, new_entities: 0, new_relations: 0, failed: 0 });
    await running;
    expect(toasts).toEqual([]);
  });

  it("a cancelled run clears the progress and says why", async () => {
    bridge.answer = () => Promise.reject({ kind: "cancelled", message: "operation cancelled" });
    await useGraphStore.getState().startExtraction("w1", false);
    expect(useGraphStore.getState().kgExtraction.w1).toBeNull();
    expect(toasts).toEqual([{ variant: "error", title: "Extraction failed", description: "operation cancelled" }]);
  });

  it("cancel clears the progress on success and keeps it on failure", async () => {
    const s = useGraphStore.getState();
    const progress = { workspace_id: "w1", total: 4, processed: 1, new_entities: 0, new_relations: 0, failed: 0, current_file: null };
    s.setKgExtraction("w1", progress);
    bridge.answer = () => Promise.reject(notFound);
    await useGraphStore.getState().cancelExtraction("w1");
    expect(useGraphStore.getState().kgExtraction.w1).toEqual(progress);
    expect(toasts[0].title).toBe("Couldn't cancel");

    bridge.answer = () => Promise.resolve(null);
    await useGraphStore.getState().cancelExtraction("w1");
    expect(sent("cancel_kg_extraction").at(-1)).toEqual({ args: { workspace_id: "w1" } });
    expect(useGraphStore.getState().kgExtraction.w1).toBeNull();
  });
});

describe("clearing", () => {
  it("a no leaves everything and calls nothing", async () => {
    useGraphStore.getState().setKgGraph("w1", kgW1);
    await useGraphStore.getState().clearKnowledgeGraph("w1", () => Promise.resolve(false));
    expect(sent("clear_workspace_kg")).toEqual([]);
    expect(useGraphStore.getState().kgByWorkspace.w1).toBeDefined();
  });

  it("a yes clears, drops the stored graph and tells", async () => {
    useGraphStore.getState().setKgGraph("w1", kgW1);
    const asked: string[] = [];
    await useGraphStore.getState().clearKnowledgeGraph("w1", (q) => (asked.push(q), true));
    expect(asked).toEqual(["Clear the extracted knowledge graph? You can re-extract it later."]);
    expect(sent("clear_workspace_kg")).toEqual([{ args: { workspace_id: "w1" } }]);
    expect(useGraphStore.getState().kgByWorkspace.w1).toBeUndefined();
    expect(toasts).toEqual([{ variant: "info", title: "Knowledge graph cleared" }]);
  });

  it("a failed clear keeps the graph", async () => {
    useGraphStore.getState().setKgGraph("w1", kgW1);
    bridge.answer = () => Promise.reject({ kind: "database", message: "database is locked" });
    await useGraphStore.getState().clearKnowledgeGraph("w1", () => true);
    expect(useGraphStore.getState().kgByWorkspace.w1).toBeDefined();
    expect(toasts).toEqual([{ variant: "error", title: "Clear failed", description: "database is locked" }]);
  });
});

describe("summaries", () => {
  it.each([
    { reply: { summary: "Clean text." }, want: { status: "ready", text: "Clean text." } },
    { reply: { summary: "" }, want: { status: "ready", text: "(empty response)" } },
  ])("a reply is stored ready: $want.text", async ({ reply, want }) => {
    bridge.answer = () => Promise.resolve(reply);
    await useGraphStore.getState().requestSummary("w1", 42);
    expect(sent("summarize_chunk")).toEqual([{ args: { workspace_id: "w1", chunk_id: 42 } }]);
    expect(useGraphStore.getState().summaries[42]).toEqual(want);
  });

  it("a failure is stored with its text and toasted", async () => {
    bridge.answer = () => Promise.reject({ kind: "missing_api_key", message: "api key for 'openai' is missing — set it in Settings" });
    await useGraphStore.getState().requestSummary("w1", 42);
    expect(useGraphStore.getState().summaries[42]).toEqual({
      status: "error",
      text: "api key for 'openai' is missing — set it in Settings",
    });
    expect(toasts[0].title).toBe("Couldn't summarize chunk");
  });
});

describe("what a shown view asks for", () => {
  it("loading for a mode happens only when nothing is stored or under way", () => {
    bridge.answer = () => new Promise(() => {});
    const s = useGraphStore.getState();
    s.ensureLoaded("w1", "embeddings");
    s.ensureLoaded("w1", "embeddings");
    s.setKgGraph("w1", kgW1);
    s.ensureLoaded("w1", "kg");
    s.ensureLoaded("w2", "kg");
    expect(sent("build_workspace_graph")).toEqual([{ args: { workspace_id: "w1", k_neighbours: 6, min_similarity: 0.55 } }]);
    expect(sent("build_workspace_kg_graph")).toEqual([{ args: { workspace_id: "w2" } }]);
  });

  it("a followed completion is announced, and reloads only the active workspace's entity graph", async () => {
    bridge.answer = () => Promise.resolve(kgW1);
    useWorkspacesStore.setState({ activeId: "w1" });
    useGraphStore.getState().setViewMode("w1", "kg");
    const stop = useGraphStore.getState().followCompletions();
    const stats = { processed: 2, new_entities: 3, new_relations: 1, failed: 0 };
    applyKgCompletion({ workspace_id: "w2", stats });
    applyKgCompletion({ workspace_id: "w1", stats: { ...stats, failed: 2 } });
    expect(toasts.map((t) => t.description)).toEqual([
      "3 new entities, 1 new relations.",
      "3 new entities, 1 new relations, 2 failed.",
    ]);
    expect(sent("build_workspace_kg_graph")).toEqual([{ args: { workspace_id: "w1" } }]);
    stop();
    applyKgCompletion({ workspace_id: "w1", stats });
    expect(toasts).toHaveLength(2);
    useWorkspacesStore.setState({ activeId: null });
  });

  it.each([
    { current: true, toasted: 1 },
    { current: false, toasted: 0 },
  ])("a failed mentions lookup gives null, told only while current ($current)", async ({ current, toasted }) => {
    bridge.answer = () => Promise.reject({ kind: "database", message: "no such table" });
    expect(await useGraphStore.getState().loadMentions("w1", 7, () => current)).toBeNull();
    expect(sent("list_kg_entity_chunks")).toEqual([{ args: { workspace_id: "w1", entity_id: 7 } }]);
    expect(toasts).toHaveLength(toasted);
  });
});
