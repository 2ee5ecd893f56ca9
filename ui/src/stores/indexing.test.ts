import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridgeForTests } from "../api/bridge";
import { FakeBridge } from "../testing/fake_bridge";
import { installIndexingSubscriptions, resetIndexingStoreForTests, useIndexingStore } from "./indexing";
import { setStoreNotifier, type StoreNotice } from "./notify";

let bridge: FakeBridge;
let notices: StoreNotice[];
const state = () => useIndexingStore.getState();

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

const progress = (workspace_id: string, processed: number) => ({
  workspace_id,
  total: 4,
  processed,
  current_file: "/d/a.pdf",
  skipped: 0,
  indexed: processed,
  errors: 0,
});

beforeEach(async () => {
  bridge = new FakeBridge();
  setBridgeForTests(bridge);
  resetIndexingStoreForTests();
  notices = [];
  setStoreNotifier((n) => notices.push(n));
  await installIndexingSubscriptions();
});
afterEach(() => {
  setBridgeForTests(null);
  setStoreNotifier(null);
});

describe("a run that does not complete clears its progress", () => {
  it.each([
    {
      name: "cancel pressed by the user",
      byUser: true,
      rejection: { kind: "cancelled", message: "operation cancelled" },
      outcome: "cancelled",
      notice: { variant: "info", title: "Indexing cancelled" },
    },
    {
      name: "cancelled elsewhere (a newer run replaced it)",
      byUser: false,
      rejection: { kind: "cancelled", message: "operation cancelled" },
      outcome: "cancelled",
      notice: { variant: "info", title: "Indexing cancelled" },
    },
    {
      name: "failure",
      byUser: false,
      rejection: { kind: "database", message: "database error: disk I/O error" },
      outcome: "failed",
      notice: { variant: "error", title: "Indexing failed", description: "database error: disk I/O error" },
    },
  ])("$name", async ({ byUser, rejection, outcome, notice }) => {
    const run = deferred<unknown>();
    bridge.answer = (cmd) => (cmd === "index_workspace" ? run.promise : Promise.resolve(null));
    const started = state().runIndex("w1", false);
    bridge.emit("indexing:progress", progress("w1", 1));
    bridge.emit("indexing:progress", progress("w2", 3));
    expect(state().progress.w1?.processed).toBe(1);
    if (byUser) {
      await state().cancel("w1");
      expect(state().cancelling.w1).toBe(true);
      expect(bridge.invocations.some((i) => i.cmd === "cancel_indexing")).toBe(true);
    }
    // The back end ends the run with its terminal event too; the awaited answer alone reports it.
    bridge.emit("indexing:complete", {
      workspace_id: "w1",
      stats: { total: 4, indexed: 1, skipped: 0, errors: 0 },
      error: rejection,
    });
    expect(state().progress.w1?.processed).toBe(1);
    run.reject(rejection);
    expect(await started).toBeNull();
    expect(state().progress.w1).toBeUndefined();
    expect(state().progress.w2?.processed).toBe(3);
    expect(state().cancelling.w1).toBeUndefined();
    expect(state().lastOutcome.w1).toBe(outcome);
    expect(notices).toEqual([notice]);
  });
});

describe("a run this window did not start (the watcher's)", () => {
  it.each([
    {
      name: "cancelled",
      error: { kind: "cancelled", message: "operation cancelled" },
      outcome: "cancelled",
      notice: { variant: "info", title: "Indexing cancelled" },
    },
    {
      name: "failed",
      error: { kind: "sqlite", message: "sqlite: database is locked" },
      outcome: "failed",
      notice: { variant: "error", title: "Indexing failed", description: "sqlite: database is locked" },
    },
  ])("ends with its terminal event when $name", ({ error, outcome, notice }) => {
    bridge.emit("indexing:progress", progress("w1", 1));
    expect(state().progress.w1?.processed).toBe(1);
    bridge.emit("indexing:complete", {
      workspace_id: "w1",
      stats: { total: 4, indexed: 1, skipped: 0, errors: 0 },
      triggered_by: "watcher",
      error,
    });
    expect(state().progress.w1).toBeUndefined();
    expect(state().lastOutcome.w1).toBe(outcome);
    expect(notices).toEqual([notice]);
  });
});

describe("a completed run", () => {
  it("ends the progress, resets pending changes and refreshes the list", async () => {
    const run = deferred<unknown>();
    bridge.answer = (cmd) =>
      cmd === "index_workspace" ? run.promise : cmd === "list_workspaces" ? Promise.resolve([]) : Promise.resolve(null);
    bridge.emit("watcher:changed", { workspace_id: "w1", paths: ["/a", "/b"] });
    expect(state().pendingChanges.w1).toBe(2);
    bridge.emit("indexing:file_error", { workspace_id: "w1", file: "/old.pdf", error: "old" });
    const started = state().runIndex("w1", true);
    expect(state().errors.w1).toEqual([]);
    expect(bridge.invocations.find((i) => i.cmd === "index_workspace")?.payload).toEqual({
      args: { id: "w1", force_reindex: true },
    });
    bridge.emit("indexing:progress", progress("w1", 2));
    bridge.emit("indexing:file_error", { workspace_id: "w1", file: "/bad.pdf", error: "broken" });
    const stats = { total: 4, indexed: 3, skipped: 0, errors: 1 };
    bridge.emit("indexing:complete", { workspace_id: "w1", stats });
    run.resolve(stats);
    expect(await started).toEqual(stats);
    expect(state().progress.w1).toBeUndefined();
    expect(state().pendingChanges.w1).toBe(0);
    expect(state().errors.w1).toEqual([{ file: "/bad.pdf", error: "broken" }]);
    expect(state().lastOutcome.w1).toBe("complete");
    expect(notices).toEqual([
      { variant: "success", title: "Indexing complete", description: "3 indexed, 0 skipped, 1 errors." },
    ]);
    expect(bridge.invocations.some((i) => i.cmd === "list_workspaces")).toBe(true);
  });

  it("keeps state of runs started while no view listens (events reach the store)", () => {
    bridge.emit("indexing:progress", progress("w9", 1));
    expect(state().progress.w9?.processed).toBe(1);
  });
});

describe("watch toggle", () => {
  it("follows the back end's answer and keeps the state on failure", async () => {
    bridge.answer = (cmd, payload) => {
      const id = (payload as { args: { workspace_id: string } }).args.workspace_id;
      if (cmd === "start_watching") return Promise.resolve({ workspace_id: id, watching: true });
      if (cmd === "stop_watching") return Promise.reject({ kind: "other", message: "nope" });
      return Promise.resolve(null);
    };
    await state().toggleWatch("w1");
    expect(state().watching.w1).toBe(true);
    await state().toggleWatch("w1");
    expect(state().watching.w1).toBe(true);
    expect(notices).toEqual([{ variant: "error", title: "Watcher failed", description: "nope" }]);
  });
});

describe("starting the watchers", () => {
  const folder = (id: string) => ({ kind: "folder" as const, path: `/docs/${id}` });
  const ws = (id: string, sources: { kind: "folder"; path: string }[] | { kind: "files"; paths: string[] }[]) => ({
    id,
    name: id,
    sources,
    data_dir: "/d",
    retrieval_mode: "embeddings" as const,
    embedding_provider: "openai",
    embedding_model: "m",
    embedding_dim: 3,
    created_at: 1,
  });

  it("starts only folder workspaces not yet watching, goes on past a failure, and stops when told", async () => {
    const watchingAlready = new Set(["w2"]);
    bridge.answer = (cmd, payload) => {
      const id = (payload as { args: { workspace_id: string } }).args.workspace_id;
      if (cmd === "get_watcher_status") {
        if (id === "w3") return Promise.reject({ kind: "io", message: "gone" });
        return Promise.resolve({ workspace_id: id, watching: watchingAlready.has(id) });
      }
      return Promise.resolve({ workspace_id: id, watching: true });
    };
    const list = [
      ws("w1", [folder("w1")]),
      ws("files", [{ kind: "files", paths: ["/a.pdf"] }]),
      ws("w2", [folder("w2")]),
      ws("w3", [folder("w3")]),
      ws("w4", [folder("w4")]),
    ];
    const warn = console.warn;
    console.warn = () => undefined;
    try {
      await state().startWatchers(list, () => false);
    } finally {
      console.warn = warn;
    }
    const sent = (cmd: string) =>
      bridge.invocations
        .filter((i) => i.cmd === cmd)
        .map((i) => (i.payload as { args: { workspace_id: string } }).args.workspace_id);
    expect(sent("get_watcher_status")).toEqual(["w1", "w2", "w3", "w4"]);
    expect(sent("start_watching")).toEqual(["w1", "w4"]);
    expect(state().watching).toEqual({ w1: true, w2: true, w4: true });

    bridge.invocations = [];
    let asked = 0;
    await state().startWatchers(list, () => asked++ > 0);
    expect(sent("get_watcher_status")).toEqual(["w1"]);
  });
});
