// The view's actions against a fake bridge: what each sends, what it stores, which toast it shows.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridgeForTests } from "../../api/bridge";
import type { ChunkGraph, KgGraph } from "../../api/types";
import { useGraphStore } from "../../stores/graph";
import { FakeBridge } from "../../testing/fake_bridge";
import {
  buildPassageGraph,
  cancelExtraction,
  clearKnowledgeGraph,
  loadKnowledgeGraph,
  requestSummary,
  startExtraction,
  type Notify,
} from "./graph_actions";

const initial = useGraphStore.getState();
const notFound = { kind: "workspace_not_found", message: "workspace not found: w1" };
const chunkGraph: ChunkGraph = { workspace_id: "w1", nodes: [], edges: [], sampled: true, total_chunks: 5000 };
const kgGraph: KgGraph = {
  workspace_id: "w1",
  nodes: [],
  edges: [],
  stats: { entity_count: 0, relation_count: 0, processed_chunks: 0, total_chunks: 3 },
};

let bridge: FakeBridge;
let toasts: Parameters<Notify>[0][];
const notify: Notify = (t) => void toasts.push(t);
const sent = (cmd: string) => bridge.invocations.filter((i) => i.cmd === cmd).map((i) => i.payload);

beforeEach(() => {
  useGraphStore.setState(initial, true);
  bridge = new FakeBridge();
  setBridgeForTests(bridge);
  toasts = [];
});
afterEach(() => setBridgeForTests(null));

describe("building and loading", () => {
  it("the passage graph is asked with 6 neighbours and 0.55, no node cap, and stored", async () => {
    bridge.answer = () => Promise.resolve(chunkGraph);
    const running = buildPassageGraph("w1", notify);
    expect(useGraphStore.getState().building.w1).toBe(true);
    await running;
    expect(sent("build_workspace_graph")).toEqual([
      { args: { workspace_id: "w1", k_neighbours: 6, min_similarity: 0.55 } },
    ]);
    const s = useGraphStore.getState();
    expect(s.byWorkspace.w1).toEqual(chunkGraph);
    expect(s.building.w1).toBe(false);
    expect(toasts).toEqual([]);
  });

  it.each([
    {
      name: "passage graph",
      run: () => buildPassageGraph("w1", notify),
      title: "Couldn't build the graph",
      error: () => useGraphStore.getState().errors.w1,
      busy: () => useGraphStore.getState().building.w1,
    },
    {
      name: "knowledge graph",
      run: () => loadKnowledgeGraph("w1", notify),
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
    useGraphStore.getState().setGraph("w1", chunkGraph);
    bridge.answer = () => Promise.reject("refused");
    await buildPassageGraph("w1", notify);
    expect(useGraphStore.getState().byWorkspace.w1).toEqual(chunkGraph);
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
    const running = startExtraction("w1", force, notify);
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
    await startExtraction("w1", false, notify);
    expect(useGraphStore.getState().kgExtraction.w1).toBeNull();
    expect(toasts).toEqual([{ variant: "error", title: "Extraction failed", description: "operation cancelled" }]);
  });

  it("cancel clears the progress on success and keeps it on failure", async () => {
    const s = useGraphStore.getState();
    const progress = { workspace_id: "w1", total: 4, processed: 1, new_entities: 0, new_relations: 0, failed: 0, current_file: null };
    s.setKgExtraction("w1", progress);
    bridge.answer = () => Promise.reject(notFound);
    await cancelExtraction("w1", notify);
    expect(useGraphStore.getState().kgExtraction.w1).toEqual(progress);
    expect(toasts[0].title).toBe("Couldn't cancel");

    bridge.answer = () => Promise.resolve(null);
    await cancelExtraction("w1", notify);
    expect(sent("cancel_kg_extraction").at(-1)).toEqual({ args: { workspace_id: "w1" } });
    expect(useGraphStore.getState().kgExtraction.w1).toBeNull();
  });
});

describe("clearing", () => {
  it("a no leaves everything and calls nothing", async () => {
    useGraphStore.getState().setKgGraph("w1", kgGraph);
    await clearKnowledgeGraph("w1", () => Promise.resolve(false), notify);
    expect(sent("clear_workspace_kg")).toEqual([]);
    expect(useGraphStore.getState().kgByWorkspace.w1).toBeDefined();
  });

  it("a yes clears, drops the stored graph and tells", async () => {
    useGraphStore.getState().setKgGraph("w1", kgGraph);
    const asked: string[] = [];
    await clearKnowledgeGraph("w1", (q) => (asked.push(q), true), notify);
    expect(asked).toEqual(["Clear the extracted knowledge graph? You can re-extract it later."]);
    expect(sent("clear_workspace_kg")).toEqual([{ args: { workspace_id: "w1" } }]);
    expect(useGraphStore.getState().kgByWorkspace.w1).toBeUndefined();
    expect(toasts).toEqual([{ variant: "info", title: "Knowledge graph cleared" }]);
  });

  it("a failed clear keeps the graph", async () => {
    useGraphStore.getState().setKgGraph("w1", kgGraph);
    bridge.answer = () => Promise.reject({ kind: "database", message: "database is locked" });
    await clearKnowledgeGraph("w1", () => true, notify);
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
    await requestSummary("w1", 42, notify);
    expect(sent("summarize_chunk")).toEqual([{ args: { workspace_id: "w1", chunk_id: 42 } }]);
    expect(useGraphStore.getState().summaries[42]).toEqual(want);
  });

  it("a failure is stored with its text and toasted", async () => {
    bridge.answer = () => Promise.reject({ kind: "missing_api_key", message: "api key for 'openai' is missing — set it in Settings" });
    await requestSummary("w1", 42, notify);
    expect(useGraphStore.getState().summaries[42]).toEqual({
      status: "error",
      text: "api key for 'openai' is missing — set it in Settings",
    });
    expect(toasts[0].title).toBe("Couldn't summarize chunk");
  });
});
