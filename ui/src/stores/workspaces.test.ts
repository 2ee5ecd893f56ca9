// WorkspacesStore: list order and which workspace stays active through replace, upsert and remove; its
// commands against a fake bridge.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridgeForTests } from "../api/bridge";
import type { Workspace } from "../api/types";
import { FakeBridge } from "../testing/fake_bridge";
import { setStoreNotifier, type StoreNotice } from "./notify";
import { useWorkspacesStore } from "./workspaces";

function ws(id: string, name = id): Workspace {
  return {
    id,
    name,
    sources: [],
    data_dir: "/d/" + id,
    retrieval_mode: "embeddings",
    embedding_provider: "openai",
    embedding_model: "m",
    embedding_dim: 3,
    created_at: 1,
  };
}

const store = () => useWorkspacesStore.getState();
const ids = () => store().workspaces.map((w) => w.id);

beforeEach(() => useWorkspacesStore.setState({ workspaces: [], activeId: null }));

describe("WorkspacesStore", () => {
  it("setWorkspaces keeps the active id while it is listed, else takes the first, else none", () => {
    store().setWorkspaces([ws("a"), ws("b")]);
    expect(store().activeId).toBe("a");
    store().setActive("b");
    store().setWorkspaces([ws("c"), ws("b")]);
    expect(store().activeId).toBe("b");
    store().setWorkspaces([ws("c")]);
    expect(store().activeId).toBe("c");
    store().setWorkspaces([]);
    expect(store().activeId).toBeNull();
  });

  it("upsert replaces in place or puts a new workspace in front, activating it only when none is active", () => {
    store().setWorkspaces([ws("a"), ws("b")]);
    store().setActive("b");
    store().upsert(ws("a", "renamed"));
    expect(ids()).toEqual(["a", "b"]);
    expect(store().workspaces[0].name).toBe("renamed");
    store().upsert(ws("n"));
    expect(ids()).toEqual(["n", "a", "b"]);
    expect(store().activeId).toBe("b");

    useWorkspacesStore.setState({ workspaces: [], activeId: null });
    store().upsert(ws("first"));
    expect(store().activeId).toBe("first");
  });

  it.each([
    { name: "removing the active one activates the first remaining", active: "b", remove: "b", want: "a" },
    { name: "removing another keeps the active one", active: "b", remove: "a", want: "b" },
  ])("$name", ({ active, remove, want }) => {
    store().setWorkspaces([ws("a"), ws("b"), ws("c")]);
    store().setActive(active);
    store().remove(remove);
    expect(ids()).not.toContain(remove);
    expect(store().activeId).toBe(want);
  });

  it("removing the last workspace leaves none active", () => {
    store().setWorkspaces([ws("a")]);
    store().remove("a");
    expect(store().workspaces).toEqual([]);
    expect(store().activeId).toBeNull();
  });
});

describe("workspace commands", () => {
  let bridge: FakeBridge;
  let notices: StoreNotice[];
  const sent = (cmd: string) => bridge.invocations.filter((i) => i.cmd === cmd).map((i) => i.payload);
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

  it("a created workspace goes in front and is told; the embedding provider is left to the back end", async () => {
    store().setWorkspaces([ws("a")]);
    bridge.answer = () => Promise.resolve({ workspace: ws("n", "Notes") });
    const sources = [{ kind: "folder" as const, path: "/docs" }];
    expect(await store().createWorkspace("Notes", sources, "full_context")).toBe(true);
    expect(sent("create_workspace")).toEqual([{ args: { name: "Notes", sources, retrieval_mode: "full_context" } }]);
    expect(ids()).toEqual(["n", "a"]);
    expect(notices).toEqual([{ variant: "success", title: "Workspace created", description: "Notes" }]);
  });

  it("added sources replace the workspace and say what was new", async () => {
    const before = { ...ws("a", "Papers"), sources: [{ kind: "folder" as const, path: "/p" }] };
    const after = { ...before, sources: [...before.sources, { kind: "files" as const, paths: ["/x.pdf", "/y.pdf"] }] };
    store().setWorkspaces([before]);
    bridge.answer = () => Promise.resolve({ workspace: after });
    expect(await store().addSources(before, after.sources.slice(1))).toEqual(after);
    expect(store().workspaces).toEqual([after]);
    expect(notices).toEqual([{ variant: "success", title: "Sources added", description: 'Added 2 files to "Papers"' }]);
  });

  it.each([
    { name: "refresh", run: () => store().refresh(), title: "Could not load workspaces" },
    { name: "create", run: () => store().createWorkspace("x", [], "embeddings"), title: "Could not create workspace" },
    { name: "add", run: () => store().addSources(ws("a"), []), title: "Could not add sources" },
    { name: "delete", run: () => store().deleteWorkspace("a"), title: "Delete failed" },
  ])("a refused $name changes nothing and is told", async ({ run, title }) => {
    store().setWorkspaces([ws("a")]);
    bridge.answer = () => Promise.reject({ kind: "invalid_path", message: "no sources selected" });
    await run();
    expect(ids()).toEqual(["a"]);
    expect(notices).toEqual([{ variant: "error", title, description: "no sources selected" }]);
  });

  it("delete takes the index along and drops the workspace; unreadable counts are null", async () => {
    store().setWorkspaces([ws("a"), ws("b")]);
    await store().deleteWorkspace("a");
    expect(sent("delete_workspace")).toEqual([{ args: { id: "a", delete_index: true } }]);
    expect(ids()).toEqual(["b"]);
    bridge.answer = () => Promise.reject({ kind: "workspace_not_found", message: "gone" });
    expect(await store().loadStats("b")).toBeNull();
    expect(sent("get_workspace_stats")).toEqual([{ id: "b" }]);
  });
});
