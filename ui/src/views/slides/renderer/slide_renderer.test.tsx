// @vitest-environment jsdom
// The slide renderer's drawing rules, and the Mermaid preview's debounce and cache.
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Slide, SlideBlock } from "../../../api/types";
import { deck, slide, TEST_THEME } from "../../../testing/slide_fixtures";
import { MermaidPreview } from "./mermaid_preview";
import { SlideRenderer } from "./slide_renderer";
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
});

const draw = (s: Partial<Slide>, theme = TEST_THEME) =>
  render(<SlideRenderer deck={deck([])} slide={{ ...slide("s1", "T"), ...s }} theme={theme} index={2} total={5} />)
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

  it("numbers restart per list and depth is clamped; an empty title shows Untitled slide", () => {
    const root = draw({
      blocks: [
        { kind: "title", text: "", level: 1 },
        { kind: "bullets", style: "number", items: [{ text: "a", depth: 5, icon: null }, { text: "b", depth: 1, icon: null }] },
      ],
    });
    const items = root.querySelectorAll("li");
    expect(items[0].textContent).toBe("1.a");
    expect((items[0] as HTMLElement).style.paddingLeft).toBe("48px");
    expect(root.querySelector("h1")!.textContent).toBe("Untitled slide");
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
    const root = draw({ background: { kind: "image", value: 'x.png") ; color: red; x("', overlay_alpha: 0 } });
    expect(root.style.color).toBe("var(--slide-fg)");
  });

  it("a rich text's foreign markup is removed; a diagram only on diagram_focus, its source when uncached", () => {
    const root = draw({ blocks: [p('kept<img src=x onerror="window.__x=1"><script>bad()</script>')] });
    expect(root.querySelector("img, script")).toBeNull();
    expect(root.textContent).toContain("kept");
    cleanup();
    const diagram = { kind: "flowchart" as const, mermaid_source: "", cached_svg: null };
    expect(draw({ layout: "diagram_focus", diagram }).textContent).toContain("(diagram pending)");
    cleanup();
    expect(draw({ layout: "title_and_content", diagram }).querySelector("[data-region=diagram]")).toBeNull();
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
