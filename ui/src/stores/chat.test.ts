import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeForTests } from "../api/bridge";
import { FakeBridge } from "../testing/fake_bridge";
import {
  flushChatTokens,
  historyOf,
  installChatSubscriptions,
  resetChatStoreForTests,
  useChatStore,
  type ChatTurn,
} from "./chat";
import { setStoreNotifier, type StoreNotice } from "./notify";

let bridge: FakeBridge;
let notices: StoreNotice[];
const state = () => useChatStore.getState();
const turns = (ws = "w1") => state().byWorkspace[ws] ?? [];
const answer = (ws = "w1") => turns(ws)[turns(ws).length - 1];

/** A promise the test settles itself, to hold `ask` open while events arrive. */
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

const flush = () => new Promise<void>((ok) => setTimeout(ok, 0));

beforeEach(async () => {
  bridge = new FakeBridge();
  setBridgeForTests(bridge);
  resetChatStoreForTests();
  notices = [];
  setStoreNotifier((n) => notices.push(n));
  await installChatSubscriptions();
});
afterEach(() => {
  setBridgeForTests(null);
  setStoreNotifier(null);
});

const citation = { n: 1, chunk_id: "c1", file_path: "/d/a.pdf", file_name: "a.pdf", page: 2, snippet: "s" };

describe("subscriptions", () => {
  it("subscribes the four chat events once however often it is installed", async () => {
    await installChatSubscriptions();
    await installChatSubscriptions();
    const listens = bridge.invocations.filter((i) => i.cmd === "plugin:event|listen");
    expect(listens.map((i) => (i.payload as { event: string }).event).sort()).toEqual([
      "chat:citations",
      "chat:done",
      "chat:error",
      "chat:token",
    ]);
  });
});

describe("events that arrive before ask has returned", () => {
  it("are held and applied in order when the request is attached", async () => {
    const reply = deferred<unknown>();
    bridge.answer = (cmd) => (cmd === "ask" ? reply.promise : Promise.resolve(null));
    const asked = state().ask("w1", "what?", []);
    bridge.emit("chat:citations", { request_id: "r1", citations: [citation] });
    bridge.emit("chat:token", { request_id: "r1", token: "Hel" });
    bridge.emit("chat:token", { request_id: "r1", token: "lo" });
    expect(answer().content).toBe("");
    expect(state().pending.w1).toEqual({ turnId: answer().id, requestId: null });

    reply.resolve({ request_id: "r1" });
    expect(await asked).toBeNull();
    expect(answer()).toMatchObject({ content: "Hello", streaming: true, citations: [citation] });
    expect(state().pending.w1.requestId).toBe("r1");

    bridge.emit("chat:token", { request_id: "r1", token: "!" });
    bridge.emit("chat:done", { request_id: "r1" });
    expect(answer()).toMatchObject({ content: "Hello!", streaming: false });
    expect(state().inflight).toEqual({});
    expect(state().pending.w1).toBeUndefined();
  });

  it("ends the turn when the whole answer, error included, came before the id", async () => {
    const reply = deferred<unknown>();
    bridge.answer = (cmd) => (cmd === "ask" ? reply.promise : Promise.resolve(null));
    const asked = state().ask("w1", "q", []);
    bridge.emit("chat:token", { request_id: "r2", token: "part" });
    bridge.emit("chat:error", { request_id: "r2", error: "operation cancelled", kind: "cancelled" });
    reply.resolve({ request_id: "r2" });
    await asked;
    expect(answer()).toMatchObject({ content: "part", streaming: false, stopped: true });
    expect(state().pending.w1).toBeUndefined();
    expect(notices).toEqual([]);
  });

  it("ends the turn as failed, with a toast, when a failure came before the id", async () => {
    const reply = deferred<unknown>();
    bridge.answer = (cmd) => (cmd === "ask" ? reply.promise : Promise.resolve(null));
    const asked = state().ask("w1", "q", []);
    bridge.emit("chat:error", { request_id: "r3", error: "model overloaded", kind: "other" });
    reply.resolve({ request_id: "r3" });
    await asked;
    expect(answer()).toMatchObject({ streaming: false, error: "model overloaded" });
    expect(notices).toEqual([{ variant: "error", title: "Chat failed", description: "model overloaded" }]);
  });

  it("never lets held events of one request reach another", async () => {
    bridge.answer = (cmd) => (cmd === "ask" ? Promise.resolve({ request_id: "mine" }) : Promise.resolve(null));
    bridge.emit("chat:token", { request_id: "someone-else", token: "x" });
    await state().ask("w1", "q", []);
    bridge.emit("chat:token", { request_id: "mine", token: "y" });
    flushChatTokens();
    expect(answer().content).toBe("y");
  });
});

describe("answer pieces of an attached request", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("are applied once per frame, in order, however many come between frames", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => frames.push(cb));
    bridge.answer = (cmd) => (cmd === "ask" ? Promise.resolve({ request_id: "r1" }) : Promise.resolve(null));
    await state().ask("w1", "q", []);
    let updates = 0;
    const unsubscribe = useChatStore.subscribe(() => updates++);
    const pieces = Array.from({ length: 200 }, (_, i) => `${i} `);
    for (const token of pieces) bridge.emit("chat:token", { request_id: "r1", token });
    expect(answer().content).toBe("");
    expect(frames).toHaveLength(1);

    frames.shift()!(0);
    expect(answer().content).toBe(pieces.join(""));
    expect(updates).toBe(1);

    bridge.emit("chat:token", { request_id: "r1", token: "end" });
    expect(frames).toHaveLength(1);
    frames.shift()!(16);
    expect(answer().content).toBe(pieces.join("") + "end");
    unsubscribe();
  });

  it("reach the turn before its end, its error or a later citation list, with no frame drawn", async () => {
    vi.stubGlobal("requestAnimationFrame", () => 0);
    let n = 0;
    bridge.answer = (cmd) => (cmd === "ask" ? Promise.resolve({ request_id: `r${++n}` }) : Promise.resolve(null));
    const cases = [
      { end: "chat:done", payload: {}, expected: { content: "all of it", streaming: false } },
      {
        end: "chat:error",
        payload: { error: "model overloaded", kind: "other" },
        expected: { content: "all of it", streaming: false, error: "model overloaded" },
      },
      {
        end: "chat:error",
        payload: { error: "operation cancelled", kind: "cancelled" },
        expected: { content: "all of it", streaming: false, stopped: true },
      },
      {
        end: "chat:citations",
        payload: { citations: [citation] },
        expected: { content: "all of it", streaming: true },
      },
    ];
    for (const c of cases) {
      await state().ask("w1", "q", []);
      const requestId = `r${n}`;
      bridge.emit("chat:token", { request_id: requestId, token: "all " });
      bridge.emit("chat:token", { request_id: requestId, token: "of it" });
      bridge.emit(c.end, { request_id: requestId, ...c.payload });
      expect(answer(), c.end).toMatchObject(c.expected);
    }
  });

  it("are applied by a timer when the window draws no frames", async () => {
    vi.useFakeTimers();
    vi.stubGlobal("requestAnimationFrame", () => 0);
    bridge.answer = (cmd) => (cmd === "ask" ? Promise.resolve({ request_id: "r1" }) : Promise.resolve(null));
    await state().ask("w1", "q", []);
    bridge.emit("chat:token", { request_id: "r1", token: "hidden " });
    bridge.emit("chat:token", { request_id: "r1", token: "window" });
    expect(answer().content).toBe("");
    vi.runOnlyPendingTimers();
    expect(answer().content).toBe("hidden window");
  });
});

describe("the request in flight is kept per workspace", () => {
  it("tracks each workspace's question separately and Stop cancels that workspace's request", async () => {
    let n = 0;
    bridge.answer = (cmd) => (cmd === "ask" ? Promise.resolve({ request_id: `r${++n}` }) : Promise.resolve(null));
    await state().ask("w1", "first", []);
    await state().ask("w2", "second", []);
    expect(state().pending).toEqual({
      w1: { turnId: answer("w1").id, requestId: "r1" },
      w2: { turnId: answer("w2").id, requestId: "r2" },
    });
    expect(state().inflight).toEqual({ r1: "w1", r2: "w2" });

    state().stop("w2");
    await flush();
    expect(bridge.invocations.filter((i) => i.cmd === "cancel_ask").map((i) => i.payload)).toEqual([
      { args: { request_id: "r2" } },
    ]);
    bridge.emit("chat:error", { request_id: "r2", error: "operation cancelled", kind: "cancelled" });
    expect(state().pending.w2).toBeUndefined();
    expect(state().pending.w1.requestId).toBe("r1");
    expect(answer("w2")).toMatchObject({ stopped: true, streaming: false });
    expect(answer("w2").error).toBeUndefined();
  });

  it("a Stop pressed before ask has answered is sent as soon as the request id arrives", async () => {
    let answerAsk!: (v: { request_id: string }) => void;
    bridge.answer = (cmd) =>
      cmd === "ask" ? new Promise((ok) => (answerAsk = ok)) : Promise.resolve(null);
    const asked = state().ask("w1", "q", []);
    await flush();
    state().stop("w1");
    await flush();
    expect(bridge.invocations.some((i) => i.cmd === "cancel_ask")).toBe(false);
    answerAsk({ request_id: "r7" });
    await asked;
    await flush();
    expect(bridge.invocations.filter((i) => i.cmd === "cancel_ask").map((i) => i.payload)).toEqual([
      { args: { request_id: "r7" } },
    ]);
    bridge.emit("chat:done", { request_id: "r7" });
    bridge.emit("chat:error", { request_id: "r7", error: "operation cancelled", kind: "cancelled" });
    expect(answer()).toMatchObject({ stopped: true, streaming: false });
    expect(notices).toEqual([]);
  });

  it("marks the answer failed and frees the workspace when ask is rejected", async () => {
    bridge.answer = (cmd) =>
      cmd === "ask" ? Promise.reject({ kind: "missing_api_key", message: "api key for 'openai' is missing" }) : Promise.resolve(null);
    expect(await state().ask("w1", "q", [])).toBe("api key for 'openai' is missing");
    expect(answer()).toMatchObject({ streaming: false, error: "api key for 'openai' is missing", content: "" });
    expect(state().pending).toEqual({});
  });

  it("shows a stopped answer as stopped, not failed: no error on the turn and no toast", async () => {
    bridge.answer = (cmd) => (cmd === "ask" ? Promise.resolve({ request_id: "r1" }) : Promise.resolve(null));
    await state().ask("w1", "q", []);
    bridge.emit("chat:token", { request_id: "r1", token: "partial" });
    state().stop("w1");
    // The back end ends a cancelled answer with chat:done, then chat:error of kind cancelled.
    bridge.emit("chat:done", { request_id: "r1" });
    expect(state().pending).toEqual({});
    bridge.emit("chat:error", { request_id: "r1", error: "operation cancelled", kind: "cancelled" });
    expect(answer()).toMatchObject({ content: "partial", streaming: false, stopped: true });
    expect(answer().error).toBeUndefined();
    expect(notices).toEqual([]);
    expect(historyOf(turns())).toEqual([{ role: "user", content: "q" }]);
    // A repeated error finds nothing.
    bridge.emit("chat:error", { request_id: "r1", error: "operation cancelled", kind: "cancelled" });
    expect(notices).toEqual([]);
  });

  it("ignores a second end of the same request and events of finished ones", async () => {
    bridge.answer = (cmd) => (cmd === "ask" ? Promise.resolve({ request_id: "r1" }) : Promise.resolve(null));
    await state().ask("w1", "q", []);
    bridge.emit("chat:token", { request_id: "r1", token: "ok" });
    bridge.emit("chat:done", { request_id: "r1" });
    bridge.emit("chat:error", { request_id: "r1", error: "late", kind: "other" });
    bridge.emit("chat:token", { request_id: "r1", token: "more" });
    expect(answer()).toMatchObject({ content: "ok", streaming: false });
    expect(answer().error).toBeUndefined();
  });
});

describe("historyOf", () => {
  it("keeps every question and the answers that got text without failing", () => {
    const t: ChatTurn[] = [
      { id: "u_1", role: "user", content: "one" },
      { id: "a_1", role: "assistant", content: "partial", error: "boom" },
      { id: "u_2", role: "user", content: "two" },
      { id: "a_2", role: "assistant", content: "" },
      { id: "u_3", role: "user", content: "three" },
      { id: "a_3", role: "assistant", content: "answer" },
    ];
    expect(historyOf(t)).toEqual([
      { role: "user", content: "one" },
      { role: "user", content: "two" },
      { role: "user", content: "three" },
      { role: "assistant", content: "answer" },
    ]);
  });
});

describe("sending and the cited files", () => {
  it("a question goes out with the finished earlier turns as history; a refused one is told", async () => {
    bridge.answer = () => Promise.resolve({ request_id: "r1" });
    await state().send("w1", "first?");
    bridge.emit("chat:token", { request_id: "r1", token: "yes" });
    bridge.emit("chat:done", { request_id: "r1" });
    bridge.answer = () => Promise.reject({ kind: "missing_api_key", message: "api key for 'openai' is missing" });
    await state().send("w1", "second?");
    await state().send("w1", "");
    const asks = bridge.invocations.filter((i) => i.cmd === "ask").map((i) => i.payload);
    expect(asks).toEqual([
      { args: { workspace_id: "w1", question: "first?", history: [] } },
      {
        args: {
          workspace_id: "w1",
          question: "second?",
          history: [
            { role: "user", content: "first?" },
            { role: "assistant", content: "yes" },
          ],
        },
      },
    ]);
    expect(answer().error).toBe("api key for 'openai' is missing");
    expect(notices).toEqual([
      { variant: "error", title: "Could not start chat", description: "api key for 'openai' is missing" },
    ]);
  });

  it("a file the system cannot open is named in the notice; one it opens says nothing", async () => {
    await state().openSource("/docs/notes.md");
    bridge.answer = () => Promise.reject({ kind: "other", message: "open failed: no application" });
    await state().openSource("/docs/deep/Guide.pdf", 3);
    expect(bridge.invocations.map((i) => i.payload)).toContainEqual({ args: { path: "/docs/notes.md", page: null } });
    expect(bridge.invocations.map((i) => i.payload)).toContainEqual({ args: { path: "/docs/deep/Guide.pdf", page: 3 } });
    expect(notices).toEqual([{ variant: "error", title: "Couldn't open Guide.pdf", description: "open failed: no application" }]);
  });

  it.each([
    { name: "a list of byte values", reply: [37, 80, 68, 70] },
    { name: "a byte array", reply: new Uint8Array([37, 80, 68, 70]) },
  ])("a PDF's bytes come as a byte array from $name", async ({ reply }) => {
    bridge.answer = () => Promise.resolve(reply);
    const bytes = await state().readPdfBytes("/docs/a.pdf");
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect(Array.from(bytes)).toEqual([37, 80, 68, 70]);
    expect(bridge.invocations.at(-1)).toEqual({ cmd: "read_pdf_bytes", payload: { args: { path: "/docs/a.pdf" } } });
  });

  it("reads a PDF's size, and a range as its start and length", async () => {
    bridge.answer = (cmd) => Promise.resolve(cmd === "read_pdf_size" ? 4096 : [80, 68]);
    expect(await state().readPdfSize("/docs/a.pdf")).toBe(4096);
    expect(Array.from(await state().readPdfRange("/docs/a.pdf", 1024, 1026))).toEqual([80, 68]);
    expect(bridge.invocations.slice(-2)).toEqual([
      { cmd: "read_pdf_size", payload: { args: { path: "/docs/a.pdf" } } },
      { cmd: "read_pdf_range", payload: { args: { path: "/docs/a.pdf", offset: 1024, length: 2 } } },
    ]);
  });
});
