// @vitest-environment jsdom
// What a keystroke in the composer re-renders: with a 50-turn conversation whose answers cite passages,
// typing re-renders the composer only (no answer, no question, no citation list), and a streamed piece
// re-renders the one answer it belongs to.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { MemoryRouter } from "react-router";
import { setBridgeForTests } from "../../api/bridge";
import { ToastProvider } from "../../components/toast";
import { TooltipProvider } from "../../components/tooltip";
import { installChatSubscriptions, resetChatStoreForTests, useChatStore, type ChatTurn } from "../../stores/chat";
import { useSettingsStore } from "../../stores/settings";
import { useWorkspacesStore } from "../../stores/workspaces";
import { FakeBridge } from "../../testing/fake_bridge";
import { ChatView } from "./chat_view";

const renders = vi.hoisted(() => ({ answers: 0, citationLists: 0 }));
vi.mock("./answer_text", () => ({
  AnswerText: ({ text }: { text: string }) => {
    renders.answers++;
    return <p>{text}</p>;
  },
}));
vi.mock("./citation_list", () => ({
  CitationList: () => {
    renders.citationLists++;
    return null;
  },
}));
vi.mock("./pdf_loader", () => ({ preloadPdf: () => undefined }));

function conversation(pairs: number): ChatTurn[] {
  const turns: ChatTurn[] = [];
  for (let i = 0; i < pairs; i++) {
    turns.push({ id: `u${i}`, role: "user", content: `Question ${i}` });
    turns.push({
      id: `a${i}`,
      role: "assistant",
      content: `Answer ${i} cites [1] and [2].`,
      citations: [1, 2].map((n) => ({ n, chunk_id: `${i}-${n}`, file_path: `/docs/f${n}.pdf`, file_name: `f${n}.pdf`, page: n, snippet: "s" })),
    });
  }
  return turns;
}

beforeEach(async () => {
  window.matchMedia ??= ((q: string) => ({
    matches: true,
    media: q,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  })) as unknown as typeof window.matchMedia;
  Element.prototype.scrollIntoView ??= () => undefined;
  const bridge = new FakeBridge();
  bridge.answer = () => Promise.resolve(null);
  setBridgeForTests(bridge);
  resetChatStoreForTests();
  await installChatSubscriptions();
  useWorkspacesStore.setState({
    workspaces: [{ id: "w1", name: "Papers", sources: [], data_dir: "/d", retrieval_mode: "full_context", embedding_provider: "", embedding_model: "", embedding_dim: 0, created_at: 1 }],
    activeId: "w1",
  });
  useSettingsStore.setState({ loaded: true, settings: { active_chat_provider: "openai_compat" }, keysPresent: {} });
  // 25 questions and 25 answers, the last one still streaming.
  const turns = conversation(25);
  turns[49] = { ...turns[49], streaming: true };
  useChatStore.setState({ byWorkspace: { w1: turns }, inflight: { r9: "w1" }, pending: {} });
  renders.answers = 0;
  renders.citationLists = 0;
});
afterEach(() => {
  cleanup();
  setBridgeForTests(null);
});

it("a keystroke re-renders the composer only, and a streamed piece only its own answer", () => {
  render(
    <ToastProvider>
      <TooltipProvider>
        <MemoryRouter>
          <ChatView />
        </MemoryRouter>
      </TooltipProvider>
    </ToastProvider>,
  );
  expect(renders.answers).toBe(25);
  expect(renders.citationLists).toBe(25);
  const box = screen.getByPlaceholderText("Ask anything about your documents…") as HTMLTextAreaElement;
  const typed = "How deep is the harbour?";
  for (let i = 1; i <= typed.length; i++) fireEvent.change(box, { target: { value: typed.slice(0, i) } });
  expect(box.value).toBe(typed);
  expect(renders.answers).toBe(25);
  expect(renders.citationLists).toBe(25);

  // A piece of the streaming answer replaces that one turn.
  act(() =>
    useChatStore.setState((s) => ({
      byWorkspace: { w1: s.byWorkspace.w1.map((t) => (t.id === "a24" ? { ...t, content: t.content + " more" } : t)) },
    })),
  );
  expect(renders.answers).toBe(26);
  expect(renders.citationLists).toBe(26);
});
