// WorkspacesStore: list order and which workspace stays active through replace, upsert and remove.
import { beforeEach, describe, expect, it } from "vitest";
import type { Workspace } from "../api/types";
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
