// @vitest-environment jsdom
// The view around the scene (the scene itself needs WebGL and is stood in for): automatic loading, mode
// switching, badges, extraction buttons and the completion toast.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeForTests } from "../../api/bridge";
import { TooltipProvider } from "../../components/tooltip";
import type { ChunkGraph, KgGraph, Workspace } from "../../api/types";
import { ToastProvider } from "../../components/toast";
import { applyKgCompletion, useGraphStore } from "../../stores/graph";
import { useWorkspacesStore } from "../../stores/workspaces";
import { FakeBridge } from "../../testing/fake_bridge";
import { GraphView } from "./graph_view";

vi.mock("./graph_scene", () => ({
  GraphScene: (props: { graph: { nodes: unknown[] } }) => <div data-testid="scene">{props.graph.nodes.length}</div>,
}));

const initialGraph = useGraphStore.getState();
const workspace: Workspace = {
  id: "w1",
  name: "Research",
  sources: [{ kind: "folder", path: "/home/me/papers" }],
  data_dir: "/d",
  retrieval_mode: "embeddings",
  embedding_provider: "openai",
  embedding_model: "m",
  embedding_dim: 3,
  created_at: 1,
};
const node = (id: number) => ({
  id,
  file_path: `/p/${id}.txt`,
  file_name: `${id}.txt`,
  chunk_index: 0,
  page: null,
  x: 0,
  y: 0,
  z: 0,
  preview: "p",
  cluster: 0,
});
const chunkGraph: ChunkGraph = {
  workspace_id: "w1",
  nodes: [node(1), node(2)],
  edges: [{ source: 1, target: 2, weight: 0.9 }],
  sampled: true,
  total_chunks: 5000,
};
const emptyKg: KgGraph = {
  workspace_id: "w1",
  nodes: [],
  edges: [],
  stats: { entity_count: 0, relation_count: 0, processed_chunks: 0, total_chunks: 2 },
};
const fullKg: KgGraph = {
  ...emptyKg,
  nodes: [{ id: 7, name: "Ada", kind: "person", summary: "", mention_count: 2, x: 0, y: 0, z: 0, cluster: 1 }],
  stats: { entity_count: 1, relation_count: 0, processed_chunks: 1, total_chunks: 2 },
};

let bridge: FakeBridge;
let kgAnswer: KgGraph;
const calls = (cmd: string) => bridge.invocations.filter((i) => i.cmd === cmd).map((i) => i.payload);

beforeEach(() => {
  useGraphStore.setState(initialGraph, true);
  useWorkspacesStore.setState({ workspaces: [workspace], activeId: "w1" });
  bridge = new FakeBridge();
  kgAnswer = emptyKg;
  bridge.answer = (cmd) => {
    if (cmd === "build_workspace_graph") return Promise.resolve(chunkGraph);
    if (cmd === "build_workspace_kg_graph") return Promise.resolve(kgAnswer);
    return new Promise(() => {});
  };
  setBridgeForTests(bridge);
});
afterEach(() => {
  cleanup();
  setBridgeForTests(null);
  useWorkspacesStore.setState({ workspaces: [], activeId: null });
});

const show = () =>
  render(
    <ToastProvider>
      <TooltipProvider delayDuration={0}>
        <GraphView />
      </TooltipProvider>
    </ToastProvider>,
  );

describe("GraphView", () => {
  it("asks to pick a workspace when none is active", () => {
    useWorkspacesStore.setState({ activeId: null });
    show();
    expect(screen.getByText("Pick a workspace")).toBeTruthy();
    expect(bridge.invocations).toEqual([]);
  });

  it("builds the passage graph once when shown and shows its badges", async () => {
    show();
    expect(await screen.findByTestId("scene")).toBeTruthy();
    expect(calls("build_workspace_graph")).toHaveLength(1);
    expect(screen.getByText("2 nodes")).toBeTruthy();
    expect(screen.getByText("1 edge")).toBeTruthy();
    expect(screen.getByText("sampled from 5000")).toBeTruthy();
    expect(screen.getByTitle("/home/me/papers").textContent).toBe("/home/me/papers");
    cleanup();
    show();
    expect(calls("build_workspace_graph")).toHaveLength(1);
  });

  it("the firing badge counts the pulse's ids, even those not in the graph, and dismisses", async () => {
    show();
    await screen.findByTestId("scene");
    act(() => useGraphStore.getState().fire("w1", [99]));
    fireEvent.click(screen.getByRole("button", { name: /^1 chunk firing\s*·\s*dismiss$/ }));
    expect(useGraphStore.getState().pulse.w1).toBeNull();
    act(() => useGraphStore.getState().fire("w1", [1, 2]));
    expect(screen.getByRole("button", { name: /^2 chunks firing\s*·\s*dismiss$/ })).toBeTruthy();
  });

  it("a never extracted workspace shows the empty state, and Extract sends force false", async () => {
    show();
    fireEvent.click(screen.getByRole("button", { name: "LLM graph" }));
    expect(screen.getByRole("button", { name: "LLM graph" }).getAttribute("aria-pressed")).toBe("true");
    expect(await screen.findByText("No knowledge graph yet")).toBeTruthy();
    expect(calls("build_workspace_kg_graph")).toEqual([{ args: { workspace_id: "w1" } }]);
    fireEvent.click(screen.getByRole("button", { name: "Extract knowledge graph" }));
    expect(calls("extract_workspace_kg")).toEqual([{ args: { workspace_id: "w1", force: false } }]);
    expect(screen.getByText("Extracting knowledge graph")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Cancel extract" })).toBeTruthy();
  });

  it("Re-extract sends force true; completion toasts and loads the graph again", async () => {
    kgAnswer = fullKg;
    useGraphStore.getState().setViewMode("w1", "kg");
    show();
    expect(await screen.findByText("1 entity")).toBeTruthy();
    expect(screen.getByText("1/2 chunks processed")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Re-extract" }));
    expect(calls("extract_workspace_kg")).toEqual([{ args: { workspace_id: "w1", force: true } }]);

    await act(async () =>
      applyKgCompletion({ workspace_id: "w1", stats: { processed: 2, new_entities: 3, new_relations: 1, failed: 2 } }),
    );
    expect(screen.getByText("Knowledge graph ready")).toBeTruthy();
    expect(screen.getByText("3 new entities, 1 new relations, 2 failed.")).toBeTruthy();
    expect(calls("build_workspace_kg_graph")).toHaveLength(2);
    expect(screen.queryByText("Extracting knowledge graph")).toBeNull();
  });
});
