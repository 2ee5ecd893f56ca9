// Diagrams for the exports: every diagram a file shows is drawn from its Mermaid source in the deck theme's
// colours, by the same drawing the canvas and the presenter use, so a slide's diagram looks the same on
// screen and in every file. The drawings go into a copy of the deck made for the file (the editor's deck is
// left as it is). A diagram that does not draw keeps the picture cached in it; for the picture exports a
// drawing whose labels are HTML (inside foreignObject) is not used either, as it would not survive the
// capture to a canvas. Every exporter passes the SVG through the diagram sanitiser before using it.
import type { Slide, SlideDeck, Theme } from "../../../api/types";
import { drawDiagram } from "../renderer/diagram_drawing";

export function hasHtmlLabels(svg: string | null | undefined): boolean {
  return /<foreignObject[\s>]/i.test(svg ?? "");
}

/** "picture": PDF, PNG and PPTX, drawn through a canvas; "html": the standalone HTML file, shown by a browser. */
export type DiagramTarget = "picture" | "html";

function shownDiagramSource(slide: Slide): string | null {
  const source = slide.diagram?.mermaid_source;
  return slide.layout === "diagram_focus" && source?.trim() ? source : null;
}

/** The deck with every diagram it shows drawn from its source in `theme`'s colours; the given deck is not
 * changed, and a deck without such diagrams is returned as it is. */
export async function withExportDiagrams(deck: SlideDeck, theme: Theme | null, target: DiagramTarget = "picture"): Promise<SlideDeck> {
  if (!deck.slides.some((s) => shownDiagramSource(s) !== null)) return deck;
  const slides: Slide[] = [];
  for (const slide of deck.slides) {
    const source = shownDiagramSource(slide);
    if (source === null || !slide.diagram) {
      slides.push(slide);
      continue;
    }
    const drawn = await drawDiagram(source, { theme });
    const svg = "svg" in drawn ? drawn.svg : "";
    const usable = svg.trim() !== "" && (target === "html" || !hasHtmlLabels(svg));
    if (usable) slides.push(svg === slide.diagram.cached_svg ? slide : { ...slide, diagram: { ...slide.diagram, cached_svg: svg } });
    else slides.push(slide);
  }
  return slides.every((s, i) => s === deck.slides[i]) ? deck : { ...deck, slides };
}

/** Draws every diagram the deck shows ahead of time, so the slide renderer finds each drawing ready. */
export async function predrawDiagrams(deck: SlideDeck, theme: Theme | null): Promise<void> {
  for (const slide of deck.slides) {
    const source = shownDiagramSource(slide);
    if (source !== null) await drawDiagram(source, { theme });
  }
}
