// The graph store's rules and its window-lifetime subscriptions, driven through a fake bridge.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridgeForTests } from "../api/bridge";
import type { ChunkGraph, KgGraph, KgProgress } from "../api/types";
import { FakeBridge } from "../testing/fake_bridge";
import { EARLY_CITATIONS_TTL_MS, installGraphSubscriptions, onKgCompletion, useGraphStore, viewModeOf } from "./graph";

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
beforeEach(() => {
  useGraphStore.setState(initial, true);
  bridge = new FakeBridge();
  setBridgeForTests(bridge);
});
afterEach(() => setBridgeForTests(null));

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
