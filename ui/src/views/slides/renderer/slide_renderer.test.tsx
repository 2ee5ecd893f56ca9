// @vitest-environment jsdom
// The slide renderer's drawing rules, and the Mermaid preview's debounce and cache.
import { act, cleanup, render, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Slide, SlideBlock, SlideLayout } from "../../../api/types";
import { deck, slide, TEST_THEME } from "../../../testing/slide_fixtures";
import { forgetDrawnDiagrams } from "./diagram_drawing";
import { MermaidPreview } from "./mermaid_preview";
import { DIAGRAM_REDRAW_MS, SlideRenderer } from "./slide_renderer";
import { sameThumbnail } from "./slide_thumbnail";

const mermaid = vi.hoisted(() => ({
  initialize: vi.fn(),
  parse: vi.fn(async () => true),
  render: vi.fn(async (_id: string, src: string) => ({ svg: `<svg><text>${src}</text></svg>` })),
}));
vi.mock("mermaid", () => ({ default: mermaid }));

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  forgetDrawnDiagrams();
  mermaid.render.mockClear();
  mermaid.parse.mockClear();
  mermaid.initialize.mockClear();
});

const draw = (s: Partial<Slide>, theme = TEST_THEME, editing = false) =>
  render(<SlideRenderer deck={deck([])} slide={{ ...slide("s1", "T"), ...s }} theme={theme} index={2} total={5} editing={editing} />)
    .container.firstElementChild as HTMLElement;
const p = (text: string): SlideBlock => ({ kind: "paragraph", text, emphasis: "normal" });

describe("SlideRenderer", () => {
  it("draws the root at native size with status, label and page number", () => {
    const root = draw({});
    expect(root.className).toBe("slide-canvas");
    expect([root.style.width, root.style.height]).toEqual(["1280px", "720px"]);
    expect(root.getAttribute("aria-label")).toBe("Slide 2 of 5");
    expect(root.textContent).toContain("2 / 5");
    expect(root.style.getPropertyValue("--slide-bg")).toBe("#ffffff");
  });

  it("draws only the first block of a region, and unknown regions not at all", () => {
    const root = draw({ blocks: [{ kind: "title", text: "T", level: 1 }, p("para"), { kind: "bullets", style: "disc", items: [{ text: "b", depth: 0, icon: null }] }] });
    expect([...root.querySelectorAll("[data-block]")].map((e) => e.getAttribute("data-block"))).toEqual(["title", "paragraph"]);
  });

  it("pending and error slides draw their panels and still the page number; cancelled draws content", () => {
    const pending = draw({ status: { status: "pending" } });
    expect(pending.getAttribute("aria-label")).toBe("Slide loading");
    expect(pending.textContent).toContain("2 / 5");
    cleanup();
    const failed = draw({ status: { status: "error", reason: "model down" } });
    expect(failed.getAttribute("data-slide-status")).toBe("error");
    expect(failed.textContent).toContain("Slide failed to generate");
    expect(failed.textContent).toContain("model down");
    cleanup();
    expect(draw({ status: { status: "cancelled" } }).querySelector("[data-block=title]")).not.toBeNull();
  });

  it("numbers restart per list and depth is clamped; an empty title shows Untitled slide while editing", () => {
    const root = draw({
      blocks: [
        { kind: "title", text: "", level: 1 },
        { kind: "bullets", style: "number", items: [{ text: "a", depth: 5, icon: null }, { text: "b", depth: 1, icon: null }] },
      ],
    });
    const items = root.querySelectorAll("li");
    expect(items[0].textContent).toBe("1.a");
    expect((items[0] as HTMLElement).style.paddingLeft).toBe("48px");
    expect(root.querySelector("h1")!.textContent).toBe("");
    cleanup();
    const editing = draw({ blocks: [{ kind: "title", text: "", level: 1 }] }, TEST_THEME, true);
    expect(editing.querySelector("h1")!.textContent).toBe("Untitled slide");
  });

  it("backgrounds: pattern uses the theme colour, overlay is capped at 1, none without alpha; bg_alt on closing", () => {
    const pattern = draw({ background: { kind: "pattern", value: "dots", overlay_alpha: 1.5 } });
    expect(pattern.style.background).toContain("var(--slide-bg)");
    expect((pattern.querySelector("[data-overlay]") as HTMLElement).style.background).toBe("rgb(0, 0, 0)");
    cleanup();
    expect(draw({ background: { kind: "solid", value: "#123456", overlay_alpha: 0 } }).querySelector("[data-overlay]")).toBeNull();
    cleanup();
    expect(draw({ layout: "closing" }).style.background).toBe("rgb(243, 244, 246)");
  });

  it("an image background address cannot leave its url() value", () => {
    const root = draw({ background: { kind: "image", value: 'data:image/png;base64,x") ; color: red; x("', overlay_alpha: 0 } });
    expect(root.style.backgroundImage).toContain("data:image/png");
    expect(root.style.color).toBe("var(--slide-fg)");
  });

  it.each<[string, string, { picture: boolean; note: boolean }]>([
    ["an uploaded picture is drawn", "data:image/png;base64,AAAA", { picture: true, note: false }],
    ["a web address is not drawn", "https://images.example.com/photo.jpg", { picture: false, note: true }],
    ["a workspace path is not drawn", "/docs/harbour.png", { picture: false, note: true }],
    ["an empty address is not drawn, and needs no note", "", { picture: false, note: false }],
  ])("image backgrounds: %s", (_n, value, want) => {
    for (const editing of [false, true]) {
      const root = draw({ background: { kind: "image", value, overlay_alpha: 0.5 } }, TEST_THEME, editing);
      if (want.picture) {
        expect(root.style.backgroundImage).toContain(value);
        expect(root.querySelector("[data-overlay]")).not.toBeNull();
      } else {
        // The theme's colour, as without a background, and no overlay darkening it.
        expect(root.style.background).toBe("rgb(255, 255, 255)");
        expect(root.querySelector("[data-overlay]")).toBeNull();
      }
      // Only the editing canvas says the address can't be shown.
      expect(root.querySelector("[data-background-unshown]") !== null).toBe(editing && want.note);
      cleanup();
    }
  });

  it("a rich text's foreign markup is removed; a diagram only on diagram_focus, its source when uncached", () => {
    const root = draw({ blocks: [p('kept<img src=x onerror="window.__x=1"><script>bad()</script>')] });
    expect(root.querySelector("img, script")).toBeNull();
    expect(root.textContent).toContain("kept");
    cleanup();
    const diagram = { kind: "flowchart" as const, mermaid_source: "", cached_svg: null };
    expect(draw({ layout: "diagram_focus", diagram }, TEST_THEME, true).textContent).toContain("(diagram pending)");
    cleanup();
    expect(draw({ layout: "title_and_content", diagram }).querySelector("[data-region=diagram]")).toBeNull();
  });
});

describe("SlideRenderer on data its layout has no place for", () => {
  const columns: SlideBlock = {
    kind: "columns",
    columns: [
      { heading: "Left", blocks: [p("left body")] },
      { heading: "Right", blocks: [p("right body")] },
    ],
  };
  // A columns block added to an ordinary slide, or a two-column slide switched to another layout: the slide
  // draws what its layout has regions for and skips the columns.
  it.each<[SlideLayout, string[]]>([
    ["title_and_content", ["title", "paragraph"]],
    ["closing", ["title", "paragraph"]],
    ["diagram_focus", ["title"]],
    ["quote_slide", []],
    ["image_full", ["title"]],
    ["stats_highlight", ["title"]],
    ["no_such_layout" as SlideLayout, []],
  ])("a columns block on %s is skipped and the rest drawn", (layout, kinds) => {
    const root = draw({ layout, blocks: [{ kind: "title", text: "Kept title", level: 1 }, columns, p("body text")] });
    expect(root.getAttribute("data-slide-status")).toBe("ok");
    expect([...root.querySelectorAll("[data-block]")].map((e) => e.getAttribute("data-block"))).toEqual(kinds);
    expect(root.textContent).not.toContain("left body");
  });

  it("two_column and three_column still draw their columns", () => {
    const root = draw({ layout: "two_column", blocks: [columns] });
    expect([...root.querySelectorAll("[data-region]")].map((e) => e.getAttribute("data-region"))).toEqual(["left", "right"]);
    expect(root.textContent).toContain("right body");
  });

  it("a slide whose drawing fails becomes a slide-sized message, and draws again once the slide changes", () => {
    const broken = { ...slide("s1", "T"), blocks: null as unknown as SlideBlock[] };
    const quiet = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const view = render(<SlideRenderer deck={deck([])} slide={broken} theme={TEST_THEME} index={1} total={1} editing />);
    const root = view.container.firstElementChild as HTMLElement;
    expect(root.getAttribute("data-slide-status")).toBe("fault");
    expect([root.style.width, root.style.height]).toEqual(["1280px", "720px"]);
    expect(root.textContent).toContain("This slide could not be drawn");
    expect(root.textContent).toContain("Undo the last change");
    view.rerender(<SlideRenderer deck={deck([])} slide={slide("s1", "Fixed")} theme={TEST_THEME} index={1} total={1} editing />);
    expect(view.container.querySelector("h1")!.textContent).toBe("Fixed");
    quiet.mockRestore();
  });
});

describe("SlideRenderer hints for the person editing", () => {
  const image = (src: Extract<SlideBlock, { kind: "image" }>["src"]): Partial<Slide> => ({
    layout: "image_right",
    blocks: [{ kind: "image", src, caption: null, alt: "Harbour at dawn" }],
  });
  // [case, slide, text shown only while editing, text shown to the audience instead (or null)]
  const cases: [string, Partial<Slide>, string, string | null][] = [
    ["AI-suggested image", image({ type: "ai_suggestion", query: "harbour" }), "upload a picture", "harbour"],
    ["failed slide", { status: { status: "error", reason: "model down" } }, "Regenerate button", "model down"],
    ["empty title", { blocks: [{ kind: "title", text: "", level: 1 }] }, "Untitled slide", null],
    ["empty diagram", { layout: "diagram_focus", diagram: { kind: "flowchart", mermaid_source: " ", cached_svg: null } }, "(diagram pending)", null],
    ["pasted web address", image({ type: "external", url: "https://example.com/a.png" }), "Only uploaded images are supported", "Missing image"],
    ["workspace path", image({ type: "file", workspace_path: "pics/a.png" }), "Only uploaded images are supported", "Missing image"],
  ];
  it.each(cases)("%s", (_name, s, hint, shown) => {
    expect(draw(s, TEST_THEME, true).textContent).toContain(hint);
    cleanup();
    const audience = draw(s);
    expect(audience.textContent).not.toContain(hint);
    if (shown) expect(audience.textContent).toContain(shown);
  });

  it("shows an uploaded picture, and never puts a web address into an image element", () => {
    const uploaded = draw(image({ type: "data_url", mime: "image/png", base64: "iVBORw0KGgo=" }));
    expect(uploaded.querySelector("img")!.getAttribute("src")).toBe("data:image/png;base64,iVBORw0KGgo=");
    cleanup();
    expect(draw(image({ type: "external", url: "https://example.com/a.png" }), TEST_THEME, true).querySelector("img")).toBeNull();
  });
});

describe("SlideRenderer diagrams", () => {
  const diagramSlide = (source: string, cached: string | null = null): Partial<Slide> => ({
    layout: "diagram_focus",
    diagram: { kind: "flowchart", mermaid_source: source, cached_svg: cached },
  });
  const state = (root: HTMLElement) => root.querySelector("[data-block=diagram]")?.getAttribute("data-diagram-state");

  it.each([false, true])("draws a diagram without a cached picture from its source in the theme (editing %s)", async (editing) => {
    const root = draw(diagramSlide("graph TD; Quay-->Customs"), TEST_THEME, editing);
    expect(root.textContent).not.toContain("graph TD");
    expect(root.querySelector("[data-diagram-pending]")).not.toBeNull();
    await waitFor(() => expect(state(root)).toBe("drawn"));
    expect(root.querySelector("[data-diagram-pending]")).toBeNull();
    expect(root.querySelector("[data-block=diagram] svg")!.textContent).toBe("graph TD; Quay-->Customs");
    expect(mermaid.initialize).toHaveBeenLastCalledWith(
      expect.objectContaining({
        securityLevel: "strict",
        theme: "base",
        themeVariables: expect.objectContaining({ background: "#ffffff", textColor: "#111827" }),
      }),
    );
  });

  it("while the source is typed, the last picture stays and one drawing follows once the source rests", async () => {
    const shown = (source: string) => (
      <SlideRenderer deck={deck([])} slide={{ ...slide("s1", "T"), ...diagramSlide(source) }} theme={TEST_THEME} index={1} total={1} editing />
    );
    const view = render(shown("graph TD; A-->B"));
    const root = view.container.firstElementChild as HTMLElement;
    await waitFor(() => expect(state(root)).toBe("drawn"));
    vi.useFakeTimers();
    const typed = "graph TD; A-->B-->C-->D";
    for (let n = "graph TD; A-->B".length + 1; n <= typed.length; n++) view.rerender(shown(typed.slice(0, n)));
    // Nothing drawn yet for the new text: the first picture stays, marked as still drawing.
    expect(mermaid.render).toHaveBeenCalledTimes(1);
    expect(root.querySelector("[data-block=diagram] svg")!.textContent).toBe("graph TD; A-->B");
    expect(root.querySelector("[data-diagram-pending]")).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(DIAGRAM_REDRAW_MS));
    vi.useRealTimers();
    await waitFor(() => expect(root.querySelector("[data-block=diagram] svg")!.textContent).toBe(typed));
    expect(mermaid.render).toHaveBeenCalledTimes(2);
    expect(root.querySelector("[data-diagram-pending]")).toBeNull();
  });

  it("a slide shown again is drawn at once, without drawing the diagram again", async () => {
    const first = draw(diagramSlide("graph LR; A-->B"));
    await waitFor(() => expect(state(first)).toBe("drawn"));
    cleanup();
    expect(state(draw(diagramSlide("graph LR; A-->B")))).toBe("drawn");
    expect(mermaid.render).toHaveBeenCalledTimes(1);
  });

  it("keeps the cached picture while drawing, and shows it when the source does not parse", async () => {
    mermaid.parse.mockRejectedValueOnce(new Error("Parse error on line 1"));
    const root = draw(diagramSlide("graph TD; A-->", "<svg><text>cached picture</text></svg>"));
    expect(state(root)).toBe("cached");
    await waitFor(() => expect(mermaid.parse).toHaveBeenCalled());
    await act(async () => undefined);
    expect(state(root)).toBe("cached");
  });

  it.each<[string, string | null]>([
    ["drawn from its source", null],
    ["a cached picture", '<svg xmlns="http://www.w3.org/2000/svg" width="100%" style="max-width: 90px;" viewBox="0 0 90 30"><text>cached</text></svg>'],
  ])("a diagram %s fills its region, scaled to fit with its proportions kept", async (_name, cached) => {
    // Mermaid writes the diagram at its natural size: width 100% capped by a max-width of that size.
    if (cached) mermaid.parse.mockRejectedValueOnce(new Error("Parse error"));
    else
      mermaid.render.mockResolvedValueOnce({
        svg: '<svg xmlns="http://www.w3.org/2000/svg" id="d1" width="100%" style="max-width: 120px;" viewBox="-8 -8 120 40"><g/></svg>',
      });
    const root = draw(diagramSlide("graph LR; A-->B", cached));
    await waitFor(() => expect(root.querySelector("[data-diagram-pending]")).toBeNull());
    const svg = root.querySelector("[data-region=diagram] [data-block=diagram] > svg") as SVGSVGElement;
    expect([svg.getAttribute("width"), svg.getAttribute("height")]).toEqual(["100%", "100%"]);
    expect(svg.style.maxWidth).toBe("");
    expect(svg.getAttribute("preserveAspectRatio")).toBe("xMidYMid meet");
    expect(svg.getAttribute("viewBox")).toBe(cached ? "0 0 90 30" : "-8 -8 120 40");
    expect((svg.parentElement as HTMLElement).style.height).toBe("100%");
  });

  it("shows the error panel only for a source that does not parse and has no picture", async () => {
    mermaid.parse.mockRejectedValueOnce(new Error("Parse error on line 1"));
    const root = draw(diagramSlide("graph TD; A-->"));
    await waitFor(() => expect(state(root)).toBe("error"));
    expect(root.textContent).toContain("The diagram could not be drawn");
    expect(root.textContent).toContain("Parse error on line 1");
  });
});

describe("MermaidPreview", () => {
  it("keeps a cached SVG for an unchanged source and renders once 300 ms after the last edit", async () => {
    vi.useFakeTimers();
    const cached = vi.fn();
    const view = render(<MermaidPreview source="graph TD; A-->B" cachedSvg="<svg><text>cached</text></svg>" onCacheSvg={cached} />);
    await act(async () => void vi.advanceTimersByTime(1000));
    expect(mermaid.render).not.toHaveBeenCalled();
    expect(view.container.textContent).toContain("cached");
    for (const src of ["graph TD; A-->C", "graph TD; A-->CD", "graph TD; A-->CDE"]) {
      view.rerender(<MermaidPreview source={src} cachedSvg="<svg><text>cached</text></svg>" onCacheSvg={cached} />);
      await act(async () => void vi.advanceTimersByTime(200));
    }
    expect(mermaid.render).not.toHaveBeenCalled();
    await act(async () => void vi.advanceTimersByTime(150));
    await act(async () => void (await vi.runAllTimersAsync()));
    expect(mermaid.render).toHaveBeenCalledTimes(1);
    expect(mermaid.render.mock.calls[0][1]).toBe("graph TD; A-->CDE");
    expect(mermaid.initialize).toHaveBeenCalledWith(expect.objectContaining({ securityLevel: "strict", startOnLoad: false }));
    expect(cached).toHaveBeenCalledWith("<svg><text>graph TD; A-->CDE</text></svg>");
  });

  it("a diagram shown without an edit hands no picture up to be kept in the deck", async () => {
    const cached = vi.fn();
    const view = render(<MermaidPreview source="graph TD; A-->B" onCacheSvg={cached} debounceMs={0} />);
    await waitFor(() => expect(view.container.querySelector("[data-mermaid=svg]")).not.toBeNull());
    expect(cached).not.toHaveBeenCalled();
    view.rerender(<MermaidPreview source="graph TD; A-->C" onCacheSvg={cached} debounceMs={0} />);
    await waitFor(() => expect(cached).toHaveBeenCalledWith("<svg><text>graph TD; A-->C</text></svg>"));
  });

  it("says empty only for an empty source; typed source waiting for its first render shows as pending", async () => {
    vi.useFakeTimers();
    const state = (v: ReturnType<typeof render>) => v.container.querySelector("[data-mermaid]")?.getAttribute("data-mermaid");
    const view = render(<MermaidPreview source="  " />);
    expect(state(view)).toBe("empty");
    expect(view.container.textContent).toContain("Diagram source is empty.");
    for (const src of ["f", "flowchart TD", "flowchart TD\n  A --> B"]) {
      view.rerender(<MermaidPreview source={src} />);
      await act(async () => void vi.advanceTimersByTime(100));
      expect(state(view), src).toBe("rendering");
      expect(view.container.textContent).not.toContain("empty");
    }
    await act(async () => void (await vi.runAllTimersAsync()));
    expect(state(view)).toBe("svg");
    view.rerender(<MermaidPreview source="" />);
    expect(state(view)).toBe("empty");
  });
});

describe("SlideThumbnail", () => {
  it("draws again only for its own slide, the theme or the aspect ratio, not for any deck edit", () => {
    const a = slide("a", "A");
    const d = deck([a, slide("b", "B")]);
    const props = { slide: a, deck: d, theme: TEST_THEME };
    const cases: [string, Partial<typeof props>, boolean][] = [
      ["another slide edited: a new deck object", { deck: { ...d, slides: [a, slide("b", "B2")] } }, true],
      ["deck title changed", { deck: { ...d, title: "New" } }, true],
      ["its slide replaced by an edited copy", { slide: { ...a, blocks: [] } }, false],
      ["aspect ratio changed", { deck: { ...d, aspect_ratio: "standard4x3" } }, false],
      ["theme changed", { theme: { ...TEST_THEME } }, false],
    ];
    for (const [name, change, same] of cases) expect(sameThumbnail(props, { ...props, ...change }), name).toBe(same);
  });
});
