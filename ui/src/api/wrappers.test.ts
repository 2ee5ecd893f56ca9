import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridgeForTests } from "./bridge";
import { chatApi } from "./chat";
import { events } from "./events";
import { indexingApi } from "./indexing";
import { podcastApi } from "./podcast";
import { settingsApi } from "./settings";
import { slidesApi } from "./slides";
import { sourcesApi } from "./sources";
import { telemetryApi } from "./telemetry";
import { workspacesApi } from "./workspaces";
import { FakeBridge } from "../testing/fake_bridge";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  setBridgeForTests(bridge);
});
afterEach(() => setBridgeForTests(null));

describe("command wrappers send the exact name and argument object", () => {
  it.each([
    { call: () => workspacesApi.stats("w1"), cmd: "get_workspace_stats", payload: { id: "w1" } },
    { call: () => workspacesApi.list(), cmd: "list_workspaces", payload: {} },
    {
      call: () => chatApi.ask({ workspace_id: "w1", question: "q" }),
      cmd: "ask",
      payload: { args: { workspace_id: "w1", question: "q", history: [] } },
    },
    { call: () => sourcesApi.open("/a.pdf"), cmd: "open_source", payload: { args: { path: "/a.pdf", page: null } } },
    {
      call: () => podcastApi.generate("w1"),
      cmd: "generate_podcast",
      payload: { args: { workspace_id: "w1", options: null } },
    },
    {
      call: () => slidesApi.generate("w1"),
      cmd: "slides_generate",
      payload: { args: { workspace_id: "w1", options: null } },
    },
    {
      call: () => slidesApi.regenerateSlide({ workspace_id: "w", deck_id: "d", slide_id: "s" }),
      cmd: "slides_regenerate_slide",
      payload: { args: { workspace_id: "w", deck_id: "d", slide_id: "s", hint: null } },
    },
    { call: () => telemetryApi.list(), cmd: "list_telemetry_events", payload: { args: { limit: 200 } } },
    {
      call: () => settingsApi.testProvider("openai"),
      cmd: "test_provider",
      payload: { args: { provider: "openai", mode: "chat" } },
    },
    {
      call: () => indexingApi.start("w1"),
      cmd: "index_workspace",
      payload: { args: { id: "w1", force_reindex: false } },
    },
    {
      call: () => slidesApi.writeExport("/d.pptx", new Uint8Array([1, 2, 255])),
      cmd: "slides_export_write",
      payload: { args: { path: "/d.pptx", bytes: new Uint8Array([1, 2, 255]) } },
    },
    { call: () => settingsApi.get(), cmd: "get_settings", payload: {} },
  ])("$cmd", async ({ call, cmd, payload }) => {
    await call();
    expect(bridge.invocations).toEqual([{ cmd, payload }]);
  });
});

describe("results and failures pass through unchanged", () => {
  it("rejects with the back end's error object and with plain strings", async () => {
    bridge.answer = (cmd) =>
      Promise.reject(cmd === "ask" ? { kind: "workspace_not_found", message: "workspace not found: w" } : "Command x not found");
    await expect(chatApi.ask({ workspace_id: "w", question: "q" })).rejects.toEqual({
      kind: "workspace_not_found",
      message: "workspace not found: w",
    });
    await expect(settingsApi.get()).rejects.toBe("Command x not found");
  });

  it("turns PDF bytes into a byte array whether they arrive as numbers or bytes", async () => {
    bridge.answer = () => Promise.resolve([37, 80, 68, 70]);
    expect(await sourcesApi.readPdfBytes("/a.pdf")).toEqual(new Uint8Array([37, 80, 68, 70]));
    bridge.answer = () => Promise.resolve(new Uint8Array([1, 2]));
    expect(await sourcesApi.readPdfBytes("/a.pdf")).toEqual(new Uint8Array([1, 2]));
  });
});

describe("event subscriptions", () => {
  it("hands the payload alone to the handler and stops after unsubscribing", async () => {
    const seen: unknown[] = [];
    const unlisten = await events.onChatToken((p) => seen.push(p));
    expect(bridge.invocations[0]).toMatchObject({
      cmd: "plugin:event|listen",
      payload: { event: "chat:token", target: { kind: "Any" } },
    });
    bridge.emit("chat:token", { request_id: "r", token: "Hel" });
    bridge.emit("chat:done", { request_id: "r" });
    unlisten();
    bridge.emit("chat:token", { request_id: "r", token: "lo" });
    expect(seen).toEqual([{ request_id: "r", token: "Hel" }]);
    expect(bridge.listenerCount()).toBe(0);
  });
});
