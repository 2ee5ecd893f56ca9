// @vitest-environment jsdom
// The chat view and the quick-ask dialog over a fake bridge: the composer's keys, the history sent, the
// stop button of a workspace's question, citations opening the preview or the system viewer, and quick ask.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter, Route, Routes } from "react-router";
import { setBridgeForTests } from "../../api/bridge";
import type { Workspace } from "../../api/types";
import { ToastProvider } from "../../components/toast";
import { TooltipProvider } from "../../components/tooltip";
import { installChatSubscriptions, resetChatStoreForTests, useChatStore } from "../../stores/chat";
import { useQuickAskStore } from "../../stores/quick_ask";
import { useSettingsStore } from "../../stores/settings";
import { useWorkspacesStore } from "../../stores/workspaces";
import { FakeBridge } from "../../testing/fake_bridge";
import { ChatView } from "./chat_view";
import { QuickAskDialog } from "./quick_ask_dialog";

vi.mock("./pdf_preview_pane", () => ({
  PdfPreviewPane: (p: { path: string; initialPage: number }) => (
    <div data-testid="preview">
      {p.path}#{p.initialPage}
    </div>
  ),
}));
vi.mock("./pdf_loader", () => ({ preloadPdf: () => undefined, openPdf: () => Promise.reject("no pdf here") }));

const ws = (id: string, name: string): Workspace => ({
  id,
  name,
  sources: [{ kind: "folder", path: `/docs/${id}` }],
  data_dir: "/d",
  retrieval_mode: "embeddings",
  embedding_provider: "openai_compat",
  embedding_model: "m",
  embedding_dim: 3,
  created_at: 1,
});

let bridge: FakeBridge;
let nextRequest = 0;

function renderApp(path = "/chat") {
  return render(
    <ToastProvider>
      <TooltipProvider>
        <MemoryRouter initialEntries={[path]}>
          <Routes>
            <Route path="/chat" element={<ChatView />} />
            <Route path="/workspaces" element={<div>workspaces page</div>} />
            <Route path="/settings" element={<div>settings page</div>} />
          </Routes>
          <QuickAskDialog />
        </MemoryRouter>
      </TooltipProvider>
    </ToastProvider>,
  );
}

const asks = () =>
  bridge.invocations.filter((i) => i.cmd === "ask").map((i) => (i.payload as { args: unknown }).args);
const composer = () => screen.getByPlaceholderText("Ask anything about your documents…") as HTMLTextAreaElement;
const flush = () => act(() => new Promise<void>((ok) => setTimeout(ok, 0)));

beforeEach(async () => {
  window.matchMedia ??= ((q: string) => ({
    matches: true,
    media: q,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  })) as unknown as typeof window.matchMedia;
  Element.prototype.scrollIntoView ??= () => undefined;
  bridge = new FakeBridge();
  nextRequest = 0;
  bridge.answer = (cmd) => {
    if (cmd === "ask") return Promise.resolve({ request_id: `r${++nextRequest}` });
    return Promise.resolve(null);
  };
  setBridgeForTests(bridge);
  resetChatStoreForTests();
  await installChatSubscriptions();
  useWorkspacesStore.setState({ workspaces: [ws("w1", "Papers"), ws("w2", "Notes")], activeId: "w1" });
  useSettingsStore.setState({
    loaded: true,
    settings: { active_chat_provider: "openai_compat" },
    keysPresent: {},
  });
  useQuickAskStore.setState({ open: false });
});
afterEach(() => {
  cleanup();
  setBridgeForTests(null);
});

describe("the composer", () => {
  it("sends on Enter only with text, keeps Shift+Enter for newlines, and sends the earlier turns", async () => {
    renderApp();
    fireEvent.keyDown(composer(), { key: "Enter" });
    fireEvent.change(composer(), { target: { value: "   " } });
    fireEvent.keyDown(composer(), { key: "Enter" });
    fireEvent.change(composer(), { target: { value: "first line" } });
    fireEvent.keyDown(composer(), { key: "Enter", shiftKey: true });
    expect(asks()).toEqual([]);

    fireEvent.keyDown(composer(), { key: "Enter" });
    await flush();
    expect(asks()).toEqual([{ workspace_id: "w1", question: "first line", history: [] }]);
    expect(composer().value).toBe("");
    // While the answer runs the input is disabled and Stop replaces Send.
    expect(composer().disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await flush();
    expect(bridge.invocations.find((i) => i.cmd === "cancel_ask")?.payload).toEqual({ args: { request_id: "r1" } });

    act(() => bridge.emit("chat:token", { request_id: "r1", token: "an answer" }));
    act(() => bridge.emit("chat:done", { request_id: "r1" }));
    fireEvent.change(composer(), { target: { value: "second" } });
    fireEvent.keyDown(composer(), { key: "Enter" });
    await flush();
    act(() => bridge.emit("chat:error", { request_id: "r2", error: "boom", kind: "other" }));
    expect(await screen.findByText("Chat failed")).toBeTruthy();
    fireEvent.change(composer(), { target: { value: "third" } });
    fireEvent.keyDown(composer(), { key: "Enter" });
    await flush();
    expect(asks()[2]).toEqual({
      workspace_id: "w1",
      question: "third",
      history: [
        { role: "user", content: "first line" },
        { role: "assistant", content: "an answer" },
        { role: "user", content: "second" },
      ],
    });
  });

  it("keeps each workspace's question in flight apart", async () => {
    renderApp();
    fireEvent.change(composer(), { target: { value: "in w1" } });
    fireEvent.keyDown(composer(), { key: "Enter" });
    await flush();
    expect(screen.queryByRole("button", { name: "Stop" })).not.toBeNull();
    act(() => useWorkspacesStore.getState().setActive("w2"));
    expect(screen.queryByRole("button", { name: "Stop" })).toBeNull();
    expect(screen.getByText("Ready to query Notes")).toBeTruthy();
    act(() => useWorkspacesStore.getState().setActive("w1"));
    expect(screen.queryByRole("button", { name: "Stop" })).not.toBeNull();
  });

  it("shows the key card instead of the composer when the chat provider's key is missing", () => {
    useSettingsStore.setState({ settings: { active_chat_provider: "openai" }, keysPresent: { openai: false } });
    renderApp();
    expect(screen.getByText("OpenAI API key needed")).toBeTruthy();
    expect(screen.queryByPlaceholderText("Ask anything about your documents…")).toBeNull();
  });
});

describe("clearing", () => {
  it("empties the conversation only after a yes and sends nothing", async () => {
    useChatStore.getState().start("w1", "old question");
    const answers = [false, true];
    window.confirm = ((m: string) => {
      expect(m).toBe("Clear this conversation? This only removes it from view.");
      return Promise.resolve(answers.shift()) as unknown as boolean;
    }) as typeof window.confirm;
    renderApp();
    fireEvent.click(screen.getByRole("button", { name: "Clear conversation" }));
    await flush();
    expect(screen.getByText("old question")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Clear conversation" }));
    await flush();
    expect(screen.queryByText("old question")).toBeNull();
    expect(screen.getByText("Ready to query Papers")).toBeTruthy();
    expect(bridge.invocations.filter((i) => !i.cmd.startsWith("plugin:event"))).toEqual([]);
  });
});

describe("citations", () => {
  it("open a PDF in the preview at its page and other files in the system viewer", async () => {
    renderApp();
    fireEvent.change(composer(), { target: { value: "q" } });
    fireEvent.keyDown(composer(), { key: "Enter" });
    await flush();
    act(() =>
      bridge.emit("chat:citations", {
        request_id: "r1",
        citations: [
          { n: 1, chunk_id: "a", file_path: "/docs/Guide.PDF", file_name: "Guide.PDF", page: 4, snippet: "s1" },
          { n: 2, chunk_id: "b", file_path: "/docs/notes.md", file_name: "notes.md", page: null, snippet: "s2" },
        ],
      }),
    );
    fireEvent.click(screen.getByTitle("s1"));
    expect(screen.getByTestId("preview").textContent).toBe("/docs/Guide.PDF#4");
    fireEvent.click(screen.getByTitle("s2"));
    await flush();
    expect(bridge.invocations.find((i) => i.cmd === "open_source")?.payload).toEqual({
      args: { path: "/docs/notes.md", page: null },
    });
    expect(screen.queryByText(/Couldn't open/)).toBeNull();

    // Without an application for the file the user is told so, instead of seeing nothing.
    const refusal = "open failed: No application is registered as handling this file";
    bridge.answer = (cmd) => (cmd === "open_source" ? Promise.reject({ kind: "other", message: refusal }) : Promise.resolve(null));
    fireEvent.click(screen.getByTitle("s2"));
    await flush();
    expect(screen.getByText("Couldn't open notes.md")).toBeTruthy();
    expect(screen.getByText(refusal)).toBeTruthy();
  });
});

describe("exporting the conversation", () => {
  it("asks where to save it; a cancelled dialog writes nothing and says nothing", async () => {
    renderApp();
    fireEvent.change(composer(), { target: { value: "q" } });
    fireEvent.keyDown(composer(), { key: "Enter" });
    await flush();
    act(() => bridge.emit("chat:token", { request_id: "r1", token: "an answer" }));
    act(() => bridge.emit("chat:done", { request_id: "r1" }));
    await flush();

    let answer: string | null = null;
    bridge.answer = (cmd) => Promise.resolve(cmd === "plugin:dialog|save" ? answer : null);
    fireEvent.click(screen.getByTitle("Export to Markdown"));
    await flush();
    const dialog = bridge.invocations.filter((i) => i.cmd === "plugin:dialog|save");
    expect(dialog).toHaveLength(1);
    expect((dialog[0].payload as { options: { defaultPath: string } }).options.defaultPath).toMatch(
      /^tovik-Papers-\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}\.md$/,
    );
    expect(bridge.invocations.some((i) => i.cmd === "chat_export_write")).toBe(false);
    expect(screen.queryByText("Chat exported")).toBeNull();

    answer = "/home/u/chat.md";
    fireEvent.click(screen.getByTitle("Export to Markdown"));
    await flush();
    await flush();
    const write = bridge.invocations.find((i) => i.cmd === "chat_export_write");
    expect((write?.payload as { args: { path: string; text: string } }).args.path).toBe("/home/u/chat.md");
    expect((write?.payload as { args: { text: string } }).args.text).toContain("## Assistant\n\nan answer");
    expect(screen.getByText("Chat exported")).toBeTruthy();
  });
});

describe("quick ask", () => {
  it("opens on the event, sends without history and goes to the chat", async () => {
    renderApp("/workspaces");
    useChatStore.getState().start("w1", "earlier");
    act(() => useQuickAskStore.setState({ open: true }));
    const area = await screen.findByPlaceholderText("Ask anything about your documents…");
    fireEvent.change(area, { target: { value: "quick one" } });
    fireEvent.keyDown(area, { key: "Enter" });
    await flush();
    expect(asks()).toEqual([{ workspace_id: "w1", question: "quick one", history: [] }]);
    expect(useQuickAskStore.getState().open).toBe(false);
    expect(await screen.findByText("quick one")).toBeTruthy();
  });

  it("stays open with the text and shows the error when ask is refused", async () => {
    bridge.answer = (cmd) =>
      cmd === "ask" ? Promise.reject({ kind: "other", message: "no chat model" }) : Promise.resolve(null);
    renderApp("/workspaces");
    act(() => useQuickAskStore.setState({ open: true }));
    const area = (await screen.findByPlaceholderText("Ask anything about your documents…")) as HTMLTextAreaElement;
    fireEvent.change(area, { target: { value: "will fail" } });
    fireEvent.keyDown(area, { key: "Enter" });
    expect(await screen.findByText("Could not send")).toBeTruthy();
    expect(useQuickAskStore.getState().open).toBe(true);
    expect(area.value).toBe("will fail");
    expect(useChatStore.getState().byWorkspace.w1.at(-1)).toMatchObject({ error: "no chat model", streaming: false });
  });
});
