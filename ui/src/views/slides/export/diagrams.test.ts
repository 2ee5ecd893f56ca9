// @vitest-environment jsdom
// Diagrams are drawn for an export where the deck has no usable picture for them.
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { SlideLayout } from "../../../api/types";
import { deck, slide } from "../../../testing/slide_fixtures";
import { withExportDiagrams, type DiagramTarget } from "./diagrams";

const mermaid = vi.hoisted(() => ({
  initialize: vi.fn(),
  render: vi.fn(async (id: string, source: string) => {
    if (source.includes("broken")) throw new Error("parse error");
    if (source.includes("mindmap")) return { svg: `<svg id="${id}"><foreignObject><div>${source}</div></foreignObject></svg>` };
    return { svg: `<svg id="${id}"><text>${source}</text></svg>` };
  }),
}));
vi.mock("mermaid", () => ({ default: mermaid }));

const html = '<svg id="m"><foreignObject><div>Label</div></foreignObject></svg>';
const text = '<svg id="t"><text>Kept</text></svg>';
const diagramSlide = (id: string, source: string, cached: string | null, layout: SlideLayout = "diagram_focus") =>
  slide(id, id, { layout, diagram: { kind: "flowchart", mermaid_source: source, cached_svg: cached } });

beforeEach(() => {
  mermaid.render.mockClear();
});

describe("withExportDiagrams", () => {
  // [case, slide, target, drawn: the cached picture of the result matches this; null: the slide is kept as it is]
  const cases: [string, ReturnType<typeof diagramSlide>, DiagramTarget, RegExp | null][] = [
    ["fresh diagram, picture", diagramSlide("a", "graph TD; A-->B", null), "picture", /<text>graph TD; A-->B<\/text>/],
    ["fresh diagram, html", diagramSlide("a", "graph TD; A-->B", null), "html", /<text>graph TD; A-->B<\/text>/],
    ["blank cached picture", diagramSlide("a", "graph TD; A-->B", "  "), "picture", /<text>graph TD; A-->B<\/text>/],
    ["HTML labels, picture", diagramSlide("a", "graph TD; C-->D", html), "picture", /<text>graph TD; C-->D<\/text>/],
    ["HTML labels, html keeps the cached picture", diagramSlide("a", "graph TD; C-->D", html), "html", null],
    ["text labels are kept", diagramSlide("a", "graph TD; C-->D", text), "picture", null],
    ["a failed drawing keeps the slide", diagramSlide("a", "broken", null), "picture", null],
    ["picture with HTML labels is not used for a canvas", diagramSlide("a", "mindmap x", null), "picture", null],
    ["picture with HTML labels is used for html", diagramSlide("a", "mindmap x", null), "html", /<foreignObject>/],
    ["blank source is not drawn", diagramSlide("a", "  ", null), "picture", null],
    ["a diagram the layout does not show is not drawn", diagramSlide("a", "graph TD; A-->B", null, "title_and_content"), "picture", null],
  ];
  it.each(cases)("%s", async (_name, s, target, drawn) => {
    const d = deck([s, slide("p", "plain")]);
    const before = d.slides[0].diagram?.cached_svg;
    const out = await withExportDiagrams(d, target);
    expect(out.slides[1]).toBe(d.slides[1]);
    if (drawn) expect(out.slides[0].diagram?.cached_svg).toMatch(drawn);
    else expect(out.slides[0]).toBe(d.slides[0]);
    expect(d.slides[0].diagram?.cached_svg).toBe(before); // the editor's deck is left as it is
  });

  it("draws with Mermaid's HTML labels off, each diagram once, and returns a deck needing nothing as it is", async () => {
    const d = deck([diagramSlide("a", "graph TD; A-->B", null), diagramSlide("b", "graph TD; C-->D", html), slide("c", "C")]);
    const out = await withExportDiagrams(d);
    expect(mermaid.initialize).toHaveBeenCalledWith(
      expect.objectContaining({ securityLevel: "strict", htmlLabels: false, flowchart: { htmlLabels: false } }),
    );
    expect(mermaid.render).toHaveBeenCalledTimes(2);
    expect(d.slides[0].diagram?.cached_svg).toBeNull();
    mermaid.render.mockClear();
    expect(await withExportDiagrams(out)).toBe(out);
    expect(mermaid.render).not.toHaveBeenCalled();
  });
});
