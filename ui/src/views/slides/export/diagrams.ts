// Diagrams for the picture exports: a cached SVG whose labels are HTML (inside foreignObject) is drawn
// again from its Mermaid source with text labels, so the labels survive the capture to a canvas.
import type { SlideDeck } from "../../../api/types";
import { loadMermaid } from "../renderer/mermaid_preview";

let renderCount = 0;

export function hasHtmlLabels(svg: string | null | undefined): boolean {
  return /<foreignObject[\s>]/i.test(svg ?? "");
}

/** The deck with every HTML-labelled diagram redrawn; a diagram that fails to redraw is kept as it was. */
export async function withTextLabelDiagrams(deck: SlideDeck): Promise<SlideDeck> {
  if (!deck.slides.some((s) => s.diagram?.mermaid_source && hasHtmlLabels(s.diagram.cached_svg))) return deck;
  const mermaid = await loadMermaid("light");
  const slides = [];
  for (const slide of deck.slides) {
    const diagram = slide.diagram;
    if (!diagram?.mermaid_source || !hasHtmlLabels(diagram.cached_svg)) {
      slides.push(slide);
      continue;
    }
    try {
      renderCount += 1;
      const { svg } = await mermaid.render(`export-diagram-${renderCount}`, diagram.mermaid_source);
      slides.push(hasHtmlLabels(svg) ? slide : { ...slide, diagram: { ...diagram, cached_svg: svg } });
    } catch {
      slides.push(slide);
    }
  }
  return { ...deck, slides };
}
