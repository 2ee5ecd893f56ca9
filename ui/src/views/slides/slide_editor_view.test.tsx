// @vitest-environment jsdom
// The slide editor page: a failed regeneration puts the slide's status back, a save never stores a slide
// pending, and the save shortcut reselects the first slide with both histories emptied.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeForTests } from "../../api/bridge";
import type { SlideDeck, SlideDeckSummary } from "../../api/types";
import { installSlidesSubscriptions, resetSlidesStoreForTests, useSlidesStore } from "../../stores/slides";
import { FakeBridge } from "../../testing/fake_bridge";
import { mountSlideEditor, renderSlideEditor } from "../../testing/slide_editor_page";
import { deck, slide, TEST_THEME } from "../../testing/slide_fixtures";
import { collectDeckIssues } from "../../lib/slides/validation";
import { createBlock } from "../../lib/slides/model";
import { editorOverlays } from "./editor/slide_canvas";
import { SETTLE_MS } from "./slide_editor_view";

const summary: SlideDeckSummary = {
  id: "d1",
  workspace_id: "w1",
  title: "Deck",
  description: "",
  theme_id: "test-light",
  slide_count: 2,
  draft: false,
  created_at: 1,
  updated_at: 2,
};

function fixture(): SlideDeck {
  return deck([slide("s1", "One"), { ...slide("s2", "Two"), status: { status: "error", reason: "model down" } }], {
    id: "d1",
    workspace_id: "w1",
    title: "Deck",
  });
}

let bridge: FakeBridge;
let regenerate: () => Promise<unknown>;

beforeEach(async () => {
  resetSlidesStoreForTests();
  bridge = new FakeBridge();
  regenerate = async () => ({ request_id: "rq" });
  bridge.answer = async (cmd, payload) => {
    if (cmd === "slides_list_themes") return [TEST_THEME];
    if (cmd === "slides_get") return fixture();
    if (cmd === "slides_regenerate_slide") return regenerate();
    if (cmd === "slides_save") return { ...summary, updated_at: 99, title: (payload as { args: { deck: SlideDeck } }).args.deck.title };
    if (cmd === "slides_history_list") return [];
    return null;
  };
  setBridgeForTests(bridge);
  await installSlidesSubscriptions();
  useSlidesStore.getState().setList("w1", [summary]);
});

afterEach(() => {
  vi.useRealTimers();
  cleanup();
  setBridgeForTests(null);
  localStorage.clear();
});

const mount = () => mountSlideEditor("d1");

/** The inspector's tabs select on a press of the primary button, as the tabs primitive does. */
const openTab = (title: string) => fireEvent.mouseDown(screen.getByTitle(title), { button: 0 });

const status = (id: string) => useSlidesStore.getState().active!.deck.slides.find((s) => s.id === id)!.status;

async function startRegeneration() {
  fireEvent.click(screen.getAllByTestId("thumbnail-select")[1]);
  openTab("Content");
  await act(async () => void fireEvent.click(screen.getByText("Regenerate")));
}

describe("SlideEditorView", () => {
  it("brings the validation bar up to date once typing has rested for SETTLE_MS", async () => {
    await mount();
    vi.useFakeTimers();
    const rest = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
    const bar = () => screen.queryByTestId("validation-bar");
    await rest(SETTLE_MS);
    expect(bar()).toBeNull();
    const long = { kind: "title" as const, text: "x".repeat(601), level: 1 as const };
    act(() => useSlidesStore.getState().replaceBlock("s1", 0, long, { typing: "s1:0:text" }));
    await rest(SETTLE_MS - 1);
    expect(bar()).toBeNull();
    await rest(1);
    expect(bar()?.textContent).toBe("1 error · Block text exceeds 600 characters.");
    act(() => useSlidesStore.getState().undo());
    await rest(SETTLE_MS - 1);
    expect(bar()).not.toBeNull();
    await rest(1);
    expect(bar()).toBeNull();
  });

  it("sends the user back when the deck is in no loaded list", async () => {
    useSlidesStore.getState().setList("w1", []);
    renderSlideEditor("d1");
    await screen.findByText("deck list");
    expect(screen.getByText("Could not open deck")).toBeTruthy();
    expect(screen.getByText("Deck not found in any workspace listing.")).toBeTruthy();
  });

  it("puts the slide's status back when the regeneration command fails", async () => {
    regenerate = () => Promise.reject({ kind: "other", message: "no chat provider" });
    await mount();
    await startRegeneration();
    expect(status("s2")).toEqual({ status: "error", reason: "model down" });
    expect(screen.getByText("Regenerate failed")).toBeTruthy();
  });

  it.each([
    ["a failed job", "other"],
    ["a cancelled job", "cancelled"],
  ])("puts the slide's status back on the error event of %s", async (_n, kind) => {
    await mount();
    await startRegeneration();
    expect(status("s2")).toEqual({ status: "pending" });
    expect(screen.getByTestId("inflight-banner").textContent).toContain("Regenerating slide…");
    act(() => bridge.emit("slides:error", { request_id: "rq", error: "slide s2 not found", kind }));
    expect(status("s2")).toEqual({ status: "error", reason: "model down" });
    expect(screen.queryByTestId("inflight-banner")).toBeNull();
  });

  it("puts the status back when the error event comes before the command's answer", async () => {
    let answer!: (v: unknown) => void;
    regenerate = () => new Promise((ok) => (answer = ok));
    await mount();
    fireEvent.click(screen.getAllByTestId("thumbnail-select")[1]);
    openTab("Content");
    fireEvent.click(screen.getByText("Regenerate"));
    await waitFor(() => expect(status("s2")).toEqual({ status: "pending" }));
    act(() => bridge.emit("slides:error", { request_id: "rq", error: "boom", kind: "other" }));
    await act(async () => answer({ request_id: "rq" }));
    expect(status("s2")).toEqual({ status: "error", reason: "model down" });
  });

  it("saves a slide waiting for its regeneration with its earlier status; the new slide still arrives", async () => {
    await mount();
    await startRegeneration();
    await act(async () => void fireEvent.keyDown(window, { key: "s", ctrlKey: true }));
    const saved = bridge.invocations.find((i) => i.cmd === "slides_save")!.payload as { args: { deck: SlideDeck; take_snapshot: boolean } };
    expect(saved.args.take_snapshot).toBe(true);
    expect(saved.args.deck.slides.map((s) => s.status)).toEqual([{ status: "ok" }, { status: "error", reason: "model down" }]);
    // The save reselects the first slide and empties both histories.
    const s = useSlidesStore.getState();
    expect(s.active!.selectedSlideId).toBe("s1");
    expect(s.active!.dirty).toBe(false);
    expect([s.undoStack.length, s.redoStack.length]).toEqual([0, 0]);
    expect(s.active!.deck.updated_at).toBe(99);
    act(() => bridge.emit("slides:slide_ready", { deck_id: "d1", slide: { ...slide("s2", "Two again") } }));
    expect(status("s2")).toEqual({ status: "ok" });
  });

  it("takes the stored citation list when a regenerated slide cites passages the open deck lacks", async () => {
    const cite = (n: number, chunk_id: string) => ({ n, file_path: `/d/${chunk_id}.md`, page: null, chunk_id, snippet: chunk_id });
    const open = [cite(1, "a")];
    const stored = [cite(1, "a"), cite(2, "b")];
    let get = 0;
    bridge.answer = async (cmd) => {
      if (cmd === "slides_list_themes") return [TEST_THEME];
      if (cmd === "slides_get") return get++ === 0 ? { ...fixture(), citations: open } : { ...fixture(), citations: stored };
      return null;
    };
    await mount();
    const citations = () => useSlidesStore.getState().active!.deck.citations.map((c) => c.chunk_id);
    act(() => bridge.emit("slides:slide_ready", { deck_id: "d1", slide: slide("s2", "Cites the open list", { citations: [0] }) }));
    expect(get).toBe(1);
    act(() => bridge.emit("slides:slide_ready", { deck_id: "d1", slide: slide("s2", "Cites a new passage", { citations: [1, 0] }) }));
    await waitFor(() => expect(citations()).toEqual(["a", "b"]));
    expect(collectDeckIssues(useSlidesStore.getState().active!.deck)).toEqual([]);
    // A stored list that no longer starts with the open deck's own is not taken.
    act(() => useSlidesStore.getState().adoptCitations("d1", [cite(1, "z"), cite(2, "b"), cite(3, "c")]));
    expect(citations()).toEqual(["a", "b"]);
  });

  it("notes a columns block the slide's layout cannot show, and switches the layout or removes the block", async () => {
    await mount();
    const open = () => useSlidesStore.getState().active!.deck.slides[0];
    const columns = (n: number) => ({
      kind: "columns" as const,
      columns: Array.from({ length: n }, (_, i) => ({ heading: `Col ${i + 1}`, blocks: [] })),
    });
    expect(screen.queryByTestId("unshown-columns")).toBeNull();
    act(() => useSlidesStore.getState().patchSlide("s1", (s) => void s.blocks.push(columns(3))));
    const note = screen.getByTestId("unshown-columns");
    expect(note.textContent).toContain("columns block that the “Title + content” layout can't show");
    expect(note.textContent).toContain("“Three columns” layout");
    fireEvent.click(screen.getByText("Switch to Three columns"));
    expect(open().layout).toBe("three_column");
    expect(screen.queryByTestId("unshown-columns")).toBeNull();
    expect(document.querySelector('[data-block-editor="columns"]')).not.toBeNull();
    act(() => useSlidesStore.getState().undo());
    expect(open().layout).toBe("title_and_content");
    fireEvent.click(screen.getByText("Remove columns block"));
    expect(open().blocks.map((b) => b.kind)).toEqual(["title"]);
    expect(screen.queryByTestId("unshown-columns")).toBeNull();
    // Two columns ask for the two-column layout.
    act(() => useSlidesStore.getState().patchSlide("s1", (s) => void s.blocks.push(columns(2))));
    fireEvent.click(screen.getByText("Switch to Two columns"));
    expect(open().layout).toBe("two_column");
  });

  it("after the note's switch to two columns, draws the columns alone and names the bullets they displace", async () => {
    await mount();
    const open = () => useSlidesStore.getState().active!.deck.slides[0];
    act(() => useSlidesStore.getState().patchSlide("s1", (s) => void s.blocks.push(createBlock("bullets"))));
    act(() => useSlidesStore.getState().patchSlide("s1", (s) => void s.blocks.push(createBlock("columns"))));
    fireEvent.click(screen.getByText("Switch to Two columns"));
    expect(open().layout).toBe("two_column");
    const slideEl = document.getElementById("slide-canvas-s1")!;
    const regions = [...slideEl.querySelectorAll("[data-region]")].map((el) => el.getAttribute("data-region"));
    expect(regions.sort()).toEqual(["left", "right", "title"]);
    expect(slideEl.querySelector('[data-block="bullets"]')).toBeNull();
    // What is edited is what is drawn: the columns' editor and the title's, nothing over the bullets.
    expect([...document.querySelectorAll("[data-block-editor]")].map((el) => el.getAttribute("data-block-editor")).sort()).toEqual([
      "columns",
      "title",
    ]);
    const note = screen.getByTestId("unshown-block");
    expect(note.textContent).toContain("“Bullets” block (block 2) isn't shown: on the “Two columns” layout its place is taken by the columns");
    fireEvent.click(screen.getByText("Remove bullets block"));
    expect(open().blocks.map((b) => b.kind)).toEqual(["title", "columns"]);
    expect(screen.queryByTestId("unshown-blocks")).toBeNull();
  });

  it("undoes and redoes with the window-wide keys", async () => {
    await mount();
    act(() =>
      useSlidesStore.getState().patchDeck((d) => {
        d.title = "Changed";
      }),
    );
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect(useSlidesStore.getState().active!.deck.title).toBe("Deck");
    fireEvent.keyDown(window, { key: "Z", ctrlKey: true, shiftKey: true });
    expect(useSlidesStore.getState().active!.deck.title).toBe("Changed");
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    fireEvent.keyDown(window, { key: "y", metaKey: true });
    expect(useSlidesStore.getState().active!.deck.title).toBe("Changed");
  });
});

describe("editor overlays", () => {
  it("lays the columns editor over the union of the column regions and keeps one editor per region", () => {
    const columns = {
      kind: "columns" as const,
      columns: [1, 2, 3].map(() => ({ heading: null, blocks: [{ kind: "paragraph" as const, text: "p", emphasis: "normal" as const }] })),
    };
    const three = editorOverlays({
      layout: "three_column",
      blocks: [{ kind: "title", text: "T", level: 1 }, columns, { kind: "title", text: "second title, not drawn", level: 1 }],
    });
    expect(three.map((o) => [o.index, o.block.kind])).toEqual([
      [0, "title"],
      [1, "columns"],
    ]);
    expect(three[1].rect.xPct).toBeCloseTo(6);
    expect(three[1].rect.xPct + three[1].rect.wPct).toBeCloseTo(94);
    const two = editorOverlays({ layout: "two_column", blocks: [{ kind: "paragraph", text: "left", emphasis: "normal" }, columns] });
    expect(two.map((o) => o.block.kind)).toEqual(["columns"]);
    // Where no column region exists the columns are not drawn, so they get no editor.
    expect(editorOverlays({ layout: "title_and_content", blocks: [columns] })).toEqual([]);
  });
});
