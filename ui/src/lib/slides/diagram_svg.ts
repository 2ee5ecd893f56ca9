// Diagram SVG kept in a deck (from a file on disk, a save or a restore) reaches the page only through
// DOMPurify's SVG profile: no script, no event attribute, no outside reference. Mermaid writes its labels
// as HTML inside foreignObject, so that element and plain HTML text elements are kept for the labels.
// Mermaid also styles a diagram with a <style> element whose rules all start with the SVG's own id; an
// inline <style> would apply to the whole window, so only such scoped rules are kept, re-serialised by the
// browser's CSS parser (no @-rules, no url()).
// Mermaid sizes its SVG to the diagram's natural size (width="100%" capped by a max-width of that size, or
// a fixed width and height), which leaves a small drawing in a large diagram region. Every sanitised SVG is
// therefore made to fill the box it is put in: its viewBox scales the drawing up or down to fit, centred,
// proportions kept, the same on the canvas, in the presenter and in every export.
import DOMPurify from "dompurify";

const cache = new Map<string, string>();
const CACHE_LIMIT = 64;

function parseRules(css: string): CSSRuleList | null {
  try {
    if (typeof CSSStyleSheet === "function" && "replaceSync" in CSSStyleSheet.prototype) {
      const sheet = new CSSStyleSheet();
      sheet.replaceSync(css);
      return sheet.cssRules;
    }
  } catch {
    // fall through to a detached document
  }
  try {
    const doc = document.implementation.createHTMLDocument("");
    const style = doc.createElement("style");
    style.textContent = css;
    doc.head.appendChild(style);
    return style.sheet?.cssRules ?? null;
  } catch {
    return null;
  }
}

/** The rules of `css` whose every selector starts with `#id`, as the CSS parser writes them. */
export function scopedCss(css: string, id: string): string {
  const rules = parseRules(css);
  if (!rules || !/^[A-Za-z][\w-]*$/.test(id)) return "";
  const prefix = `#${id}`;
  const kept: string[] = [];
  for (const rule of Array.from(rules)) {
    if (rule.type !== 1) continue; // style rules only
    const selectors = (rule as CSSStyleRule).selectorText.split(",").map((s) => s.trim());
    const scoped = selectors.every((s) => s === prefix || s.startsWith(prefix + " ") || s.startsWith(prefix + ".") || s.startsWith(prefix + ">") || s.startsWith(prefix + ":"));
    if (!scoped || /url\s*\(|expression\s*\(|@import/i.test(rule.cssText)) continue;
    kept.push(rule.cssText);
  }
  return kept.join("\n");
}

const PLAIN_LENGTH = /^\s*(\d+(?:\.\d+)?|\.\d+)(?:px)?\s*$/;

function plainLength(value: string | null): number {
  const m = value?.match(PLAIN_LENGTH);
  return m ? Number(m[1]) : 0;
}

/** The width-to-height ratio of an SVG's viewBox, or 0 when it has none that is usable. */
export function viewBoxAspect(root: Element): number {
  const parts = (root.getAttribute("viewBox") ?? "").trim().split(/[\s,]+/).map(Number);
  if (parts.length !== 4 || !parts.every(Number.isFinite) || parts[2] <= 0 || parts[3] <= 0) return 0;
  return parts[2] / parts[3];
}

/** Makes `root` fill its box with the drawing fitted inside (see the top of this file). An SVG without a
 * usable viewBox gets one from a plain width and height; without either it keeps its own size. */
export function fitDiagramToBox(root: Element): void {
  if (!viewBoxAspect(root)) {
    const w = plainLength(root.getAttribute("width"));
    const h = plainLength(root.getAttribute("height"));
    if (!(w > 0 && h > 0)) return;
    root.setAttribute("viewBox", `0 0 ${w} ${h}`);
  }
  root.setAttribute("width", "100%");
  root.setAttribute("height", "100%");
  root.setAttribute("preserveAspectRatio", "xMidYMid meet");
  const style = (root as SVGElement).style;
  if (style) {
    for (const property of ["max-width", "max-height", "width", "height"]) style.removeProperty(property);
    style.setProperty("display", "block");
  }
}

export function sanitizeDiagramSvg(svg: string): string {
  const hit = cache.get(svg);
  if (hit !== undefined) return hit;
  const fragment = DOMPurify.sanitize(svg, {
    USE_PROFILES: { svg: true, svgFilters: true, html: true },
    ADD_TAGS: ["foreignObject"],
    HTML_INTEGRATION_POINTS: { foreignobject: true },
    FORBID_TAGS: ["script", "iframe", "object", "embed", "form", "input", "textarea", "button", "a", "link", "meta"],
    FORBID_ATTR: ["xlink:href", "href"],
    RETURN_DOM_FRAGMENT: true,
  }) as DocumentFragment | null;
  if (!fragment) return "";
  const root = fragment.querySelector("svg");
  if (root) fitDiagramToBox(root);
  for (const style of Array.from(fragment.querySelectorAll("style"))) {
    const scoped = root?.id ? scopedCss(style.textContent ?? "", root.id) : "";
    if (scoped) style.textContent = scoped;
    else style.remove();
  }
  const holder = document.createElement("div");
  holder.appendChild(fragment);
  const clean = holder.innerHTML;
  if (cache.size >= CACHE_LIMIT) cache.delete(cache.keys().next().value!);
  cache.set(svg, clean);
  return clean;
}
