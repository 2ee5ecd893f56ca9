// @vitest-environment jsdom
// Every diagram an export shows is drawn from its source in the theme's colours, into a copy of the deck.
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { SlideLayout, Theme } from "../../../api/types";
import { deck, slide, TEST_THEME } from "../../../testing/slide_fixtures";
import { forgetDrawnDiagrams } from "../renderer/diagram_drawing";
import { withExportDiagrams, type DiagramTarget } from "./diagrams";

const mermaid = vi.hoisted(() => ({
  initialize: vi.fn(),
  parse: vi.fn(async (source: string) => {
    if (source.includes("broken")) throw new Error("parse error");
    return true;
  }),
  render: vi.fn(async (id: string, source: string) => {
    if (source.includes("mindmap")) return { svg: `<svg id="${id}"><foreignObject><div>${source}</div></foreignObject></svg>` };
    return { svg: `<svg id="${id}"><text>${source}</text></svg>` };
  }),
}));
vi.mock("mermaid", () => ({ default: mermaid }));

const html = '<svg id="m"><foreignObject><div>Label</div></foreignObject></svg>';
const text = '<svg id="t"><text>Kept</text></svg>';
const diagramSlide = (id: string, source: string, cached: string | null, layout: SlideLayout = "diagram_focus") =>
  slide(id, id, { layout, diagram: { kind: "flowchart", mermaid_source: source, cached_svg: cached } });
const DARK: Theme = {
  ...TEST_THEME,
  id: "dark",
  palette: { ...TEST_THEME.palette, bg: "#0b0f17", fg: "#e2e8f0", muted: "#94a3b8", accent: "#22d3ee", bg_alt: "#111826" },
};

beforeEach(() => {
  forgetDrawnDiagrams();
  mermaid.render.mockClear();
  mermaid.initialize.mockClear();
});

describe("withExportDiagrams", () => {
  // [case, slide, target, drawn: the cached picture of the result matches this; null: the slide is kept as it is]
  const cases: [string, ReturnType<typeof diagramSlide>, DiagramTarget, RegExp | null][] = [
    ["fresh diagram, picture", diagramSlide("a", "graph TD; A-->B", null), "picture", /<text>graph TD; A-->B<\/text>/],
    ["fresh diagram, html", diagramSlide("a", "graph TD; A-->B", null), "html", /<text>graph TD; A-->B<\/text>/],
    ["blank cached picture", diagramSlide("a", "graph TD; A-->B", "  "), "picture", /<text>graph TD; A-->B<\/text>/],
    ["HTML labels, picture", diagramSlide("a", "graph TD; C-->D", html), "picture", /<text>graph TD; C-->D<\/text>/],
    ["HTML labels, html: drawn in the theme too", diagramSlide("a", "graph TD; C-->D", html), "html", /<text>graph TD; C-->D<\/text>/],
    ["a cached picture is drawn again in the theme", diagramSlide("a", "graph TD; C-->D", text), "picture", /<text>graph TD; C-->D<\/text>/],
    ["a failed drawing keeps the slide", diagramSlide("a", "broken", text), "picture", null],
    ["picture with HTML labels is not used for a canvas", diagramSlide("a", "mindmap x", null), "picture", null],
    ["picture with HTML labels is used for html", diagramSlide("a", "mindmap x", null), "html", /<foreignObject>/],
    ["blank source is not drawn", diagramSlide("a", "  ", null), "picture", null],
    ["a diagram the layout does not show is not drawn", diagramSlide("a", "graph TD; A-->B", null, "title_and_content"), "picture", null],
  ];
  it.each(cases)("%s", async (_name, s, target, drawn) => {
    const d = deck([s, slide("p", "plain")]);
    const before = d.slides[0].diagram?.cached_svg;
    const out = await withExportDiagrams(d, TEST_THEME, target);
    expect(out.slides[1]).toBe(d.slides[1]);
    if (drawn) expect(out.slides[0].diagram?.cached_svg).toMatch(drawn);
    else expect(out.slides[0]).toBe(d.slides[0]);
    expect(d.slides[0].diagram?.cached_svg).toBe(before); // the editor's deck is left as it is
  });

  it("draws in the theme's colours with Mermaid's HTML labels off, each diagram once per theme", async () => {
    const d = deck([diagramSlide("a", "graph TD; A-->B", null), diagramSlide("b", "graph TD; C-->D", html), slide("c", "C")]);
    const out = await withExportDiagrams(d, DARK);
    expect(mermaid.initialize).toHaveBeenCalledWith(
      expect.objectContaining({
        securityLevel: "strict",
        htmlLabels: false,
        flowchart: { htmlLabels: false },
        theme: "base",
        themeVariables: expect.objectContaining({ background: "#0b0f17", textColor: "#e2e8f0", lineColor: "#22d3ee", darkMode: true }),
      }),
    );
    expect(mermaid.render).toHaveBeenCalledTimes(2);
    expect(d.slides[0].diagram?.cached_svg).toBeNull();
    mermaid.render.mockClear();
    expect(await withExportDiagrams(out, DARK)).toBe(out);
    expect(mermaid.render).not.toHaveBeenCalled();
    await withExportDiagrams(out, TEST_THEME);
    expect(mermaid.render).toHaveBeenCalledTimes(2); // another theme, other colours
  });
});
