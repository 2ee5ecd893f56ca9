// Diagram SVG kept in a deck (from a file on disk, a save or a restore) reaches the page only through
// DOMPurify's SVG profile: no script, no event attribute, no outside reference. Mermaid writes its labels
// as HTML inside foreignObject, so that element and plain HTML text elements are kept for the labels.
import DOMPurify from "dompurify";

const cache = new Map<string, string>();
const CACHE_LIMIT = 64;

export function sanitizeDiagramSvg(svg: string): string {
  const hit = cache.get(svg);
  if (hit !== undefined) return hit;
  const clean = DOMPurify.sanitize(svg, {
    USE_PROFILES: { svg: true, svgFilters: true, html: true },
    ADD_TAGS: ["foreignObject"],
    HTML_INTEGRATION_POINTS: { foreignobject: true },
    FORBID_TAGS: ["script", "iframe", "object", "embed", "form", "input", "textarea", "button", "a"],
    FORBID_ATTR: ["xlink:href", "href"],
  });
  if (cache.size >= CACHE_LIMIT) cache.delete(cache.keys().next().value!);
  cache.set(svg, clean);
  return clean;
}
