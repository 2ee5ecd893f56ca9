// @vitest-environment jsdom
// HTML-labelled diagrams are redrawn with text labels before a picture export.
import { describe, expect, it, vi } from "vitest";
import { deck, slide } from "../../../testing/slide_fixtures";
import { withTextLabelDiagrams } from "./diagrams";

const mermaid = vi.hoisted(() => ({
  initialize: vi.fn(),
  render: vi.fn(async (id: string, source: string) => {
    if (source.includes("broken")) throw new Error("parse error");
    return { svg: `<svg id="${id}"><text>${source}</text></svg>` };
  }),
}));
vi.mock("mermaid", () => ({ default: mermaid }));

const html = '<svg id="m"><foreignObject><div>Label</div></foreignObject></svg>';
const diagramSlide = (id: string, source: string, cached: string | null) =>
  slide(id, id, { layout: "diagram_focus", diagram: { kind: "flowchart", mermaid_source: source, cached_svg: cached } });

describe("withTextLabelDiagrams", () => {
  it("redraws only HTML-labelled diagrams, with Mermaid's HTML labels off, and keeps one that fails", async () => {
    const text = '<svg id="t"><text>Kept</text></svg>';
    const d = deck([
      diagramSlide("a", "graph TD; A-->B", html),
      diagramSlide("b", "graph TD; C-->D", text),
      diagramSlide("c", "broken", html),
      slide("d", "plain"),
    ]);
    const out = await withTextLabelDiagrams(d);
    expect(mermaid.initialize).toHaveBeenCalledWith(expect.objectContaining({ htmlLabels: false, flowchart: { htmlLabels: false } }));
    expect(mermaid.render).toHaveBeenCalledTimes(2);
    expect(out.slides[0].diagram?.cached_svg).toMatch(/<text>graph TD; A-->B<\/text>/);
    expect(out.slides[1]).toBe(d.slides[1]);
    expect(out.slides[2].diagram?.cached_svg).toBe(html);
    expect(out.slides[3]).toBe(d.slides[3]);
    expect(d.slides[0].diagram?.cached_svg).toBe(html); // the editor's deck is left as it is
  });

  it("returns a deck without HTML labels as it is, without loading Mermaid", async () => {
    mermaid.render.mockClear();
    const d = deck([diagramSlide("a", "graph TD; A-->B", null), slide("b", "B")]);
    expect(await withTextLabelDiagrams(d)).toBe(d);
    expect(mermaid.render).not.toHaveBeenCalled();
  });
});
