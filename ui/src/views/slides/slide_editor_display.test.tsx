// @vitest-environment jsdom
// The editor page draws whatever the deck holds: a columns block on a layout without columns, a diagram
// nobody opened in the Diagram tab (without marking the deck unsaved); a fault in one of its panels shows a
// message with ways back and leaves the unsaved deck in the store; the presenter shows no editing hints.
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeForTests } from "../../api/bridge";
import type { SlideDeck, SlideDeckSummary } from "../../api/types";
import { installSlidesSubscriptions, resetSlidesStoreForTests, useSlidesStore } from "../../stores/slides";
import { FakeBridge } from "../../testing/fake_bridge";
import { mountSlideEditor } from "../../testing/slide_editor_page";
import { deck, slide, TEST_THEME } from "../../testing/slide_fixtures";
import { forgetDrawnDiagrams } from "./renderer/diagram_drawing";

const mermaid = vi.hoisted(() => ({
  initialize: vi.fn(),
  parse: vi.fn(async () => true),
  render: vi.fn(async (id: string, source: string) => ({ svg: `<svg id="${id}"><text>drawn ${source}</text></svg>` })),
}));
vi.mock("mermaid", () => ({ default: mermaid }));

// The real inspector, made to fail on demand.
const fault = vi.hoisted(() => ({ inspector: false }));
vi.mock("./editor/slide_side_panel", async (importOriginal) => {
  const real = await importOriginal<typeof import("./editor/slide_side_panel")>();
  return {
    ...real,
    SlideInspector: (props: Parameters<typeof real.SlideInspector>[0]) => {
      if (fault.inspector) throw new Error("inspector broke");
      return <real.SlideInspector {...props} />;
    },
  };
});

const summary: SlideDeckSummary = {
  id: "d1",
  workspace_id: "w1",
  title: "Harbour",
  description: "",
  theme_id: "test-light",
  slide_count: 3,
  draft: false,
  created_at: 1,
  updated_at: 2,
};

function fixture(): SlideDeck {
  return deck(
    [
      slide("s1", "Plain"),
      slide("s2", "Split", {
        layout: "two_column",
        blocks: [
          { kind: "title", text: "Split", level: 1 },
          { kind: "columns", columns: [{ heading: "Left", blocks: [] }, { heading: "Right", blocks: [] }] },
        ],
      }),
      slide("s3", "Flow", {
        layout: "diagram_focus",
        diagram: { kind: "flowchart", mermaid_source: "graph TD; Quay-->Customs", cached_svg: null },
      }),
      slide("s4", "Picture", {
        layout: "image_right",
        blocks: [
          { kind: "title", text: "Picture", level: 1 },
          { kind: "image", src: { type: "ai_suggestion", query: "container cranes" }, caption: null, alt: "Cranes" },
        ],
      }),
    ],
    { id: "d1", workspace_id: "w1", title: "Harbour" },
  );
}

beforeEach(async () => {
  fault.inspector = false;
  forgetDrawnDiagrams();
  resetSlidesStoreForTests();
  const bridge = new FakeBridge();
  bridge.answer = async (cmd) => {
    if (cmd === "slides_list_themes") return [TEST_THEME];
    if (cmd === "slides_get") return fixture();
    if (cmd === "slides_history_list") return [];
    return null;
  };
  setBridgeForTests(bridge);
  await installSlidesSubscriptions();
  useSlidesStore.getState().setList("w1", [summary]);
});

afterEach(() => {
  cleanup();
  setBridgeForTests(null);
  localStorage.clear();
});

const mount = () => mountSlideEditor("d1");

const active = () => useSlidesStore.getState().active!;
const canvasSlide = () => document.querySelector<HTMLElement>('[data-testid="slide-canvas-area"] .slide-canvas')!;
const pick = (n: number) => fireEvent.click(screen.getAllByTestId("thumbnail-select")[n]);
/** The inspector's tabs primitive selects on a press of the primary button. */
const openTab = (title: string) => fireEvent.mouseDown(screen.getByTitle(title), { button: 0 });

describe("SlideEditorView draws what the deck holds", () => {
  it("a columns block added to an ordinary slide, or a two-column slide turned into title + content, still draws", async () => {
    await mount();
    openTab("Content");
    fireEvent.click(screen.getByTitle("2 or 3 cards")); // Add block → Columns on a title_and_content slide
    expect(active().deck.slides[0].blocks.map((b) => b.kind)).toEqual(["title", "columns"]);
    expect(canvasSlide().getAttribute("data-slide-status")).toBe("ok");
    expect(canvasSlide().querySelector("h1")!.textContent).toBe("Plain");

    pick(1);
    fireEvent.click(screen.getByText("Title + content"));
    expect(active().deck.slides[1].layout).toBe("title_and_content");
    expect(canvasSlide().getAttribute("data-slide-status")).toBe("ok");
    expect(canvasSlide().querySelector('[data-block="column"]')).toBeNull();
    expect(screen.queryByTestId("fault-notice")).toBeNull();
    expect(active().dirty).toBe(true);
  });

  it("draws a generated diagram on the canvas and in the presenter without the Diagram tab, leaving the deck saved", async () => {
    await mount();
    pick(2);
    await waitFor(() => expect(canvasSlide().querySelector('[data-diagram-state="drawn"]')).not.toBeNull());
    expect(canvasSlide().textContent).toContain("drawn graph TD; Quay-->Customs");
    expect(active().dirty).toBe(false);

    openTab("Diagram");
    // The preview hands an edited diagram's SVG up in the same step that shows it, so once the SVG shows,
    // a picture kept for a diagram nobody edited would already be in the deck.
    await waitFor(() => expect(document.querySelector('[data-mermaid="svg"]')).not.toBeNull());
    expect(active().dirty).toBe(false);
    expect(active().deck.slides[2].diagram?.cached_svg).toBeNull();

    fireEvent.click(screen.getByText("Present"));
    const presenter = await screen.findByTestId("presenter");
    expect(within(presenter).getByText("drawn graph TD; Quay-->Customs")).toBeTruthy();
    expect(presenter.textContent).not.toContain("graph TD; Quay-->Customs\n");
    expect(active().dirty).toBe(false);
  });

  it("the presenter shows no editing hints; the canvas does", async () => {
    await mount();
    pick(3);
    expect(canvasSlide().textContent).toContain("upload a picture");
    fireEvent.click(screen.getByText("Present"));
    const presenter = await screen.findByTestId("presenter");
    expect(presenter.textContent).toContain("container cranes");
    expect(presenter.textContent).not.toContain("upload a picture");
    expect(presenter.textContent).not.toContain("inspector");
  });

  it("a fault in a panel shows a message with ways back; the unsaved deck stays in the store", async () => {
    const quiet = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await mount();
    act(() =>
      useSlidesStore.getState().patchDeck((d) => {
        d.title = "Harbour, edited";
      }),
    );
    fault.inspector = true;
    pick(1);
    const notice = await screen.findByTestId("fault-notice");
    expect(notice.textContent).toContain("inspector broke");
    expect(notice.textContent).toContain("Your unsaved edits are kept");
    expect(active().dirty).toBe(true);
    expect(active().deck.title).toBe("Harbour, edited");
    expect(screen.getByTitle("Save (Ctrl+S)")).toBeTruthy(); // the toolbar stays

    // Undo goes back one change and draws again; the fault is still there, so the message stays.
    fireEvent.click(within(notice).getByText("Undo last change"));
    expect(active().deck.title).toBe("Harbour");
    await screen.findByTestId("fault-notice");

    fault.inspector = false;
    fireEvent.click(within(screen.getByTestId("fault-notice")).getByText("Try again"));
    expect(screen.queryByTestId("fault-notice")).toBeNull();
    expect(screen.getByTestId("inspector-column")).toBeTruthy();
    expect(useSlidesStore.getState().redoStack).toHaveLength(1);
    quiet.mockRestore();
  });
});
