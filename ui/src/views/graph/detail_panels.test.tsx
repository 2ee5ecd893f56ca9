// @vitest-environment jsdom
// The detail panels: mentions that arrive late for another entity are dropped, long lists are cut at 12,
// and a chunk's summary toggle follows what is stored for it.
import { act, cleanup, fireEvent, render as renderBare, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridgeForTests } from "../../api/bridge";
import { TooltipProvider } from "../../components/tooltip";
import type { ChunkNode, KgEntityChunk, KgGraph } from "../../api/types";
import { useGraphStore } from "../../stores/graph";
import { setStoreNotifier, type StoreNotice } from "../../stores/notify";
import { FakeBridge } from "../../testing/fake_bridge";
import { ChunkDetailPanel } from "./chunk_detail_panel";
import { EntityDetailPanel } from "./entity_detail_panel";

const initial = useGraphStore.getState();
let bridge: FakeBridge;
let toasts: StoreNotice[];

beforeEach(() => {
  useGraphStore.setState(initial, true);
  bridge = new FakeBridge();
  setBridgeForTests(bridge);
  toasts = [];
  setStoreNotifier((t) => toasts.push(t));
});
afterEach(() => {
  cleanup();
  setBridgeForTests(null);
  setStoreNotifier(null);
});

const render = (ui: ReactElement) => renderBare(ui, { wrapper: ({ children }) => <TooltipProvider>{children}</TooltipProvider> });

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}

const entity = (id: number, name: string) => ({ id, name, kind: "", summary: "", mention_count: 1, x: 0, y: 0, z: 0, cluster: 0 });
const kg: KgGraph = {
  workspace_id: "w1",
  nodes: [entity(1, "Ada"), entity(2, "Engine")],
  edges: [{ source: 1, target: 2, label: "wrote about", weight: 1, evidence_chunk_id: null }],
  stats: { entity_count: 2, relation_count: 1, processed_chunks: 1, total_chunks: 1 },
};
const mention = (i: number): KgEntityChunk => ({
  chunk_id: i,
  file_path: `/docs/file${i}.pdf`,
  chunk_index: i,
  page: i === 0 ? 3 : null,
  preview: `preview ${i}`,
});

describe("EntityDetailPanel", () => {
  it("drops mentions that arrive after another entity was selected", async () => {
    const answers = new Map<number, ReturnType<typeof deferred<KgEntityChunk[]>>>();
    bridge.answer = (_cmd, payload) => {
      const d = deferred<KgEntityChunk[]>();
      answers.set((payload as { args: { entity_id: number } }).args.entity_id, d);
      return d.promise;
    };
    const props = { workspaceId: "w1", graph: kg, onSelect: () => {} };
    const view = render(<EntityDetailPanel {...props} node={kg.nodes[0]} />);
    expect(screen.getByText("Loading mentions…")).toBeTruthy();
    view.rerender(<EntityDetailPanel {...props} node={kg.nodes[1]} />);
    await act(async () => answers.get(1)!.resolve([mention(0)]));
    expect(screen.getByText("Loading mentions…")).toBeTruthy();
    await act(async () => answers.get(2)!.resolve([]));
    expect(screen.getByText("No chunks recorded for this entity.")).toBeTruthy();
    expect(screen.queryByText("preview 0")).toBeNull();
  });

  it("shows twelve mentions, the more-line, the page and the relation rows", async () => {
    bridge.answer = () => Promise.resolve(Array.from({ length: 14 }, (_, i) => mention(i)));
    const picked: (number | null)[] = [];
    render(<EntityDetailPanel workspaceId="w1" graph={kg} node={kg.nodes[0]} onSelect={(id) => picked.push(id)} />);
    expect(await screen.findByText("preview 11")).toBeTruthy();
    expect(screen.queryByText("preview 12")).toBeNull();
    expect(screen.getByText("+ 2 more")).toBeTruthy();
    expect(screen.getByText("· p.3")).toBeTruthy();
    expect(screen.getByText("concept")).toBeTruthy();
    expect(screen.getByText("1 mention")).toBeTruthy();
    expect(screen.getByText("Outgoing (1)")).toBeTruthy();
    expect(screen.queryByText(/^Incoming/)).toBeNull();
    fireEvent.click(screen.getByText("Engine"));
    expect(picked).toEqual([2]);
    expect(bridge.invocations[0]).toEqual({
      cmd: "list_kg_entity_chunks",
      payload: { args: { workspace_id: "w1", entity_id: 1 } },
    });
  });

  it("a failed lookup toasts and leaves the list empty", async () => {
    bridge.answer = () => Promise.reject({ kind: "database", message: "no such table" });
    render(<EntityDetailPanel workspaceId="w1" graph={kg} node={kg.nodes[0]} onSelect={() => {}} />);
    expect(await screen.findByText("No chunks recorded for this entity.")).toBeTruthy();
    expect(toasts).toEqual([{ variant: "error", title: "Couldn't load mentions", description: "no such table" }]);
  });
});

describe("ChunkDetailPanel", () => {
  const node: ChunkNode = {
    id: 5,
    file_path: "/very/long/folder/name/that/keeps/going/and/going/report.pdf",
    file_name: "report.pdf",
    chunk_index: 2,
    page: 4,
    x: 0,
    y: 0,
    z: 0,
    preview: "raw chunk text",
    cluster: 0,
  };

  it("asks for a summary, shows it, and toggles back to the raw text", async () => {
    const answer = deferred<{ summary: string }>();
    bridge.answer = () => answer.promise;
    render(<ChunkDetailPanel workspaceId="w1" node={node} onClose={() => {}} />);
    expect(screen.getByText("raw chunk text")).toBeTruthy();
    expect(screen.getByText("page 4")).toBeTruthy();
    expect(screen.getByTitle(node.file_path).textContent).toHaveLength(49);
    fireEvent.click(screen.getByRole("button", { name: "Summarize" }));
    expect(screen.getByText("Asking the model for a clean preview…")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Summarizing" }).hasAttribute("disabled")).toBe(true);
    await act(async () => answer.resolve({ summary: "A clean summary." }));
    expect(screen.getByText("A clean summary.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Show raw" }));
    expect(screen.getByText("raw chunk text")).toBeTruthy();
    fireEvent.focus(screen.getByRole("button", { name: "Summarize" }));
    expect((await screen.findByRole("tooltip")).textContent).toBe("Show LLM summary");
    fireEvent.click(screen.getByRole("button", { name: "Summarize" }));
    expect(screen.getByText("A clean summary.")).toBeTruthy();
    expect(bridge.invocations.filter((i) => i.cmd === "summarize_chunk")).toHaveLength(1);
  });

  it("opens on a stored summary, and Try again after a failure asks anew", async () => {
    useGraphStore.getState().setSummary(5, { status: "ready", text: "Stored." });
    const view = render(<ChunkDetailPanel workspaceId="w1" node={node} onClose={() => {}} />);
    expect(screen.getByText("Stored.")).toBeTruthy();
    view.unmount();

    useGraphStore.getState().clearSummary(5);
    bridge.answer = () => Promise.reject({ kind: "provider_api", message: "rate limited" });
    render(<ChunkDetailPanel workspaceId="w1" node={node} onClose={() => {}} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Summarize" })));
    expect(screen.getByText("Couldn't summarize this chunk")).toBeTruthy();
    expect(screen.getByText("rate limited")).toBeTruthy();
    bridge.answer = () => Promise.resolve({ summary: "" });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Try again" })));
    expect(screen.getByText("(empty response)")).toBeTruthy();
  });
});
