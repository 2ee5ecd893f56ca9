// @vitest-environment jsdom
// The workspaces view over a fake bridge: the create dialog's naming and sources, the card's run states
// from window-lifetime events, failure lists, badges and the watcher.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { MemoryRouter } from "react-router";
import { setBridgeForTests } from "../../api/bridge";
import type { Workspace } from "../../api/types";
import { ToastProvider } from "../../components/toast";
import { TooltipProvider } from "../../components/tooltip";
import { installIndexingSubscriptions, resetIndexingStoreForTests } from "../../stores/indexing";
import { useSettingsStore } from "../../stores/settings";
import { useWorkspacesStore } from "../../stores/workspaces";
import { FakeBridge } from "../../testing/fake_bridge";
import { WorkspacesView } from "./workspaces_view";

const ws = (id: string, name: string, extra: Partial<Workspace> = {}): Workspace => ({
  id,
  name,
  sources: [{ kind: "folder", path: `/docs/${id}` }],
  data_dir: "/d",
  retrieval_mode: "embeddings",
  embedding_provider: "openai",
  embedding_model: "m",
  embedding_dim: 3,
  created_at: 1,
  ...extra,
});

let bridge: FakeBridge;
let dialogAnswers: unknown[];
const flush = () => act(() => new Promise<void>((ok) => setTimeout(ok, 0)));
const calls = (cmd: string) => bridge.invocations.filter((i) => i.cmd === cmd).map((i) => i.payload);

function renderView() {
  return render(
    <ToastProvider>
      <TooltipProvider>
        <MemoryRouter>
          <WorkspacesView />
        </MemoryRouter>
      </TooltipProvider>
    </ToastProvider>,
  );
}

beforeEach(async () => {
  bridge = new FakeBridge();
  dialogAnswers = [];
  bridge.answer = (cmd, payload) => {
    if (cmd === "plugin:dialog|open") return Promise.resolve(dialogAnswers.shift() ?? null);
    if (cmd === "get_workspace_stats")
      return Promise.resolve({ file_count: 3, indexed_files: 3, error_files: 0, chunk_count: 12, last_indexed_at: null });
    if (cmd === "create_workspace") {
      const args = (payload as { args: { name: string; sources: Workspace["sources"] } }).args;
      return Promise.resolve({ workspace: ws("new", args.name, { sources: args.sources }) });
    }
    if (cmd === "index_workspace") return new Promise(() => undefined);
    if (cmd === "start_watching") return Promise.resolve({ workspace_id: "w1", watching: true });
    return Promise.resolve(null);
  };
  setBridgeForTests(bridge);
  resetIndexingStoreForTests();
  await installIndexingSubscriptions();
  useSettingsStore.setState({ loaded: true, settings: { watcher: { enabled: false } }, keysPresent: {} });
  useWorkspacesStore.setState({ workspaces: [], activeId: null });
});
afterEach(() => {
  cleanup();
  setBridgeForTests(null);
});

describe("the New workspace dialog", () => {
  it("names the workspace after the first pick only when no name was typed, and sends folders then files", async () => {
    renderView();
    fireEvent.click(screen.getByRole("button", { name: "Create your first workspace" }));
    const dialog = await screen.findByRole("dialog");
    const name = within(dialog).getByPlaceholderText("My research") as HTMLInputElement;
    const create = within(dialog).getByRole("button", { name: "Create" }) as HTMLButtonElement;

    dialogAnswers.push("/home/me/Research/");
    fireEvent.click(within(dialog).getByRole("button", { name: "Add folder" }));
    await flush();
    expect(name.value).toBe("Workspace");
    fireEvent.change(name, { target: { value: "   " } });
    expect(create.disabled).toBe(true);

    fireEvent.change(name, { target: { value: "Mine" } });
    dialogAnswers.push(["/x/a.pdf", "/x/b.md", "/x/a.pdf"]);
    fireEvent.click(within(dialog).getByRole("button", { name: "Add files" }));
    await flush();
    dialogAnswers.push("/home/me/Research/");
    fireEvent.click(within(dialog).getByRole("button", { name: "Add folder" }));
    await flush();
    expect(name.value).toBe("Mine");
    expect(within(dialog).getByText("Sources (2)")).toBeTruthy();
    expect(calls("plugin:dialog|open")[1]).toEqual({
      options: { directory: false, multiple: true, filters: [{ name: "Documents", extensions: ["pdf", "md", "markdown", "txt", "docx"] }] },
    });

    fireEvent.click(create);
    await flush();
    expect(calls("create_workspace")).toEqual([
      {
        args: {
          name: "Mine",
          sources: [
            { kind: "folder", path: "/home/me/Research/" },
            { kind: "files", paths: ["/x/a.pdf", "/x/b.md"] },
          ],
          retrieval_mode: "embeddings",
        },
      },
    ]);
    expect(useWorkspacesStore.getState().workspaces.map((w) => w.name)).toEqual(["Mine"]);
    expect(await screen.findByText("Workspace created")).toBeTruthy();
  });
});

describe("a workspace card", () => {
  it("follows the run's events, lists at most 8 failures and hides the pending note while running", async () => {
    useWorkspacesStore.setState({ workspaces: [ws("w1", "Papers")], activeId: "w1" });
    renderView();
    await flush();
    expect(screen.getByText("12")).toBeTruthy();
    // A change reported before the card is watching is counted but not shown.
    act(() => bridge.emit("watcher:changed", { workspace_id: "w1", paths: ["/a", "/b"] }));
    expect(screen.queryByText(/file changes since last index/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Watch" }));
    await flush();
    expect(calls("start_watching")).toEqual([{ args: { workspace_id: "w1" } }]);
    expect(screen.getByRole("button", { name: "Watching" })).toBeTruthy();
    expect(screen.getByText("2 file changes since last index — re-index to apply.")).toBeTruthy();

    act(() =>
      bridge.emit("indexing:progress", {
        workspace_id: "w1",
        total: 20,
        processed: 5,
        current_file: null,
        skipped: 0,
        indexed: 5,
        errors: 0,
      }),
    );
    expect(screen.getByText("scanning…")).toBeTruthy();
    expect(screen.getByText("5/20")).toBeTruthy();
    expect(screen.queryByText(/file changes since last index/)).toBeNull();
    expect(screen.queryByRole("button", { name: "Index" })).toBeNull();
    expect(screen.getByRole("button", { name: "Cancel" })).toBeTruthy();
    for (let i = 0; i < 11; i++) {
      act(() => bridge.emit("indexing:file_error", { workspace_id: "w1", file: `/docs/bad${i}.pdf`, error: "broken" }));
    }
    expect(screen.getByText("11 files failed")).toBeTruthy();
    expect(screen.getAllByText(/^bad\d+\.pdf:$/)).toHaveLength(8);
    expect(screen.getByText("+ 3 more")).toBeTruthy();

    act(() => bridge.emit("indexing:complete", { workspace_id: "w1", stats: { total: 20, indexed: 9, skipped: 0, errors: 11 } }));
    expect(screen.queryByText("5/20")).toBeNull();
    expect(screen.getByRole("button", { name: "Index" })).toBeTruthy();
    expect(screen.queryByText(/file changes since last index/)).toBeNull();
    expect(await screen.findByText("Indexing complete")).toBeTruthy();
  });

  it("shows no provider badge for a full-context workspace and no Watch for files-only sources", async () => {
    useWorkspacesStore.setState({
      workspaces: [
        ws("w1", "Whole", { retrieval_mode: "full_context", sources: [{ kind: "files", paths: ["/a.md", "/b.md"] }] }),
      ],
      activeId: "w1",
    });
    renderView();
    await flush();
    expect(screen.getByText("Full context")).toBeTruthy();
    expect(screen.queryByText("openai")).toBeNull();
    expect(screen.queryByRole("button", { name: "Watch" })).toBeNull();
    expect(screen.getByText("2 files · a.md, …")).toBeTruthy();
  });

  it("marks the Indexed tile with a tick only once an index run has finished", async () => {
    let lastIndexed: number | null = null;
    let lastRunFinished: boolean | null = null;
    bridge.answer = (cmd) =>
      Promise.resolve(
        cmd === "get_workspace_stats"
          ? {
              file_count: 3,
              indexed_files: 0,
              error_files: 0,
              chunk_count: 0,
              last_indexed_at: lastIndexed,
              last_run_finished: lastRunFinished,
            }
          : null,
      );
    useWorkspacesStore.setState({ workspaces: [ws("w1", "Fresh")], activeId: "w1" });
    const view = renderView();
    await flush();
    expect(screen.getByText("never")).toBeTruthy();
    expect(screen.queryByTestId("indexed-tick")).toBeNull();
    view.unmount();
    // A run recorded as ended before this window opened: finished, then cancelled or cut off part-way.
    lastIndexed = Date.now() - 5000;
    for (const [finished, tick] of [
      [true, true],
      [false, false],
      [null, true],
    ] as const) {
      lastRunFinished = finished;
      const again = renderView();
      await flush();
      expect(screen.getByText("just now")).toBeTruthy();
      expect(screen.queryByTestId("indexed-tick") !== null).toBe(tick);
      again.unmount();
    }
  });
});

describe("adding sources and deleting", () => {
  it("adds the picked sources, reports what was new and starts an incremental run", async () => {
    useWorkspacesStore.setState({ workspaces: [ws("w1", "Papers")], activeId: "w1" });
    bridge.answer = (cmd, payload) => {
      if (cmd === "plugin:dialog|open") return Promise.resolve(dialogAnswers.shift() ?? null);
      if (cmd === "add_workspace_sources") {
        const args = (payload as { args: { sources: Workspace["sources"] } }).args;
        return Promise.resolve({ workspace: ws("w1", "Papers", { sources: [ws("w1", "").sources[0], ...args.sources] }) });
      }
      if (cmd === "index_workspace") return new Promise(() => undefined);
      return Promise.resolve(null);
    };
    renderView();
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    const dialog = await screen.findByRole("dialog");
    expect((within(dialog).getByRole("button", { name: "Add & re-index" }) as HTMLButtonElement).disabled).toBe(true);
    dialogAnswers.push("/more");
    fireEvent.click(within(dialog).getByRole("button", { name: "Add folder" }));
    await flush();
    dialogAnswers.push(["/x/1.txt", "/x/2.txt"]);
    fireEvent.click(within(dialog).getByRole("button", { name: "Add files" }));
    await flush();
    fireEvent.click(within(dialog).getByRole("button", { name: "Add & re-index" }));
    await flush();
    expect(calls("add_workspace_sources")).toEqual([
      {
        args: {
          id: "w1",
          sources: [
            { kind: "folder", path: "/more" },
            { kind: "files", paths: ["/x/1.txt", "/x/2.txt"] },
          ],
        },
      },
    ]);
    expect(await screen.findByText('Added 1 folder + 2 files to "Papers"')).toBeTruthy();
    expect(calls("index_workspace")).toEqual([{ args: { id: "w1", force_reindex: false } }]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("deletes only after a yes, always with the index", async () => {
    useWorkspacesStore.setState({ workspaces: [ws("w1", "Papers")], activeId: "w1" });
    const answers = [false, true];
    const asked: string[] = [];
    window.confirm = ((message: string) => {
      asked.push(message);
      return Promise.resolve(answers.shift()) as unknown as boolean;
    }) as typeof window.confirm;
    renderView();
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await flush();
    expect(calls("delete_workspace")).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await flush();
    expect(asked[0]).toBe(
      'Delete workspace "Papers"?\n\nThis only removes Veldaquist\'s local index. Your original documents are NOT touched.',
    );
    expect(calls("delete_workspace")).toEqual([{ args: { id: "w1", delete_index: true } }]);
    expect(useWorkspacesStore.getState().workspaces).toEqual([]);
    expect(await screen.findByText("Workspace deleted")).toBeTruthy();
  });
});
