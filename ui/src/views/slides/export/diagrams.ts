// Diagrams for the exports. A diagram is drawn on a slide from the picture cached in it, and that picture is
// made only when the diagram is shown in the editor's Diagram tab, so a freshly generated deck has none yet:
// every such diagram is drawn here from its Mermaid source for the export (never saved in the deck). For the
// picture exports a cached SVG whose labels are HTML (inside foreignObject) is drawn again with text labels
// as well, so the labels survive the capture to a canvas. Mermaid runs as the Diagram tab runs it (strict,
// text labels); every exporter passes the SVG through the diagram sanitiser before using it.
import type { Slide, SlideDeck } from "../../../api/types";
import { loadMermaid } from "../renderer/mermaid_preview";

let renderCount = 0;

export function hasHtmlLabels(svg: string | null | undefined): boolean {
  return /<foreignObject[\s>]/i.test(svg ?? "");
}

/** "picture": PDF, PNG and PPTX, drawn through a canvas; "html": the standalone HTML file, shown by a browser. */
export type DiagramTarget = "picture" | "html";

function needsDrawing(slide: Slide, target: DiagramTarget): boolean {
  const diagram = slide.diagram;
  if (slide.layout !== "diagram_focus" || !diagram?.mermaid_source?.trim()) return false;
  if (!diagram.cached_svg?.trim()) return true;
  return target === "picture" && hasHtmlLabels(diagram.cached_svg);
}

/** The deck with every diagram the export would show as source (or, for pictures, with HTML labels) drawn
 * from its source; a diagram that fails to draw is kept as it was. The given deck is not changed. */
export async function withExportDiagrams(deck: SlideDeck, target: DiagramTarget = "picture"): Promise<SlideDeck> {
  if (!deck.slides.some((s) => needsDrawing(s, target))) return deck;
  const mermaid = await loadMermaid("light");
  const slides = [];
  for (const slide of deck.slides) {
    const diagram = slide.diagram;
    if (!diagram || !needsDrawing(slide, target)) {
      slides.push(slide);
      continue;
    }
    try {
      renderCount += 1;
      const { svg } = await mermaid.render(`export-diagram-${renderCount}`, diagram.mermaid_source);
      const usable = svg.trim() !== "" && (target === "html" || !hasHtmlLabels(svg));
      slides.push(usable ? { ...slide, diagram: { ...diagram, cached_svg: svg } } : slide);
    } catch {
      slides.push(slide);
    }
  }
  return { ...deck, slides };
}
