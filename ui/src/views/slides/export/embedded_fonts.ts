// The font faces of a standalone HTML export. The window draws slides with the families it bundles (each
// weight split by script into faces with a unicode-range); a file opened elsewhere has none of them and
// falls back to whatever the system has, so titles wrap differently. The faces the deck's theme names and
// its text needs are read from the page's own style sheets, fetched from the page's own assets and
// written into the file as data URLs.
import type { SlideDeck, Theme } from "../../../api/types";

/** One @font-face rule of the page. */
export interface PageFontFace {
  family: string;
  weight: string;
  style: string;
  /** The rule's unicode-range text; empty when it has none (the face covers everything). */
  unicodeRange: string;
  /** The absolute address of its WOFF2 file (else its first source). */
  url: string;
  format: string;
}

const unquote = (text: string): string => text.trim().replace(/^(["'])(.*)\1$/, "$2").trim();

/** The first source of an @font-face `src` value, preferring WOFF2, resolved against `base`. */
export function pickFontSource(src: string, base: string): { url: string; format: string } | null {
  const sources = Array.from(src.matchAll(/url\(\s*(["']?)([^"')]+)\1\s*\)\s*(?:format\(\s*["']?([\w-]+)["']?\s*\))?/g)).map(
    (m) => ({ url: m[2], format: (m[3] ?? "").toLowerCase() }),
  );
  const chosen = sources.find((s) => s.format === "woff2") ?? sources[0];
  if (!chosen || chosen.url.startsWith("data:")) return null;
  try {
    return { url: new URL(chosen.url, base).toString(), format: chosen.format };
  } catch {
    return null;
  }
}

/** A style sheet's rules; null for a sheet the page may not read. */
export function sheetRules(sheet: CSSStyleSheet): CSSRule[] | null {
  try {
    return Array.from(sheet.cssRules);
  } catch {
    return null;
  }
}

export const isFontFaceRule = (rule: CSSRule): rule is CSSFontFaceRule => rule.type === 5 || rule.constructor?.name === "CSSFontFaceRule";

/** The @font-face rules of the page's style sheets (sheets it may not read are passed over). */
export function pageFontFaces(doc: Document = document): PageFontFace[] {
  const out: PageFontFace[] = [];
  for (const sheet of Array.from(doc.styleSheets)) {
    const rules = sheetRules(sheet);
    if (!rules) continue;
    const base = sheet.href ?? doc.baseURI;
    for (const rule of rules) {
      if (!isFontFaceRule(rule)) continue;
      const style = rule.style;
      const source = pickFontSource(style.getPropertyValue("src"), base);
      if (!source) continue;
      out.push({
        family: unquote(style.getPropertyValue("font-family")),
        weight: style.getPropertyValue("font-weight").trim() || "400",
        style: style.getPropertyValue("font-style").trim() || "normal",
        unicodeRange: style.getPropertyValue("unicode-range").trim(),
        ...source,
      });
    }
  }
  return out;
}

/** The family names of a theme's three font stacks, lower-cased and unquoted. */
export function themeFamilies(theme: Theme): Set<string> {
  const t = theme.typography;
  const stacks = [t?.heading_font, t?.body_font, t?.mono_font];
  return new Set(stacks.flatMap((stack) => String(stack ?? "").split(",").map((f) => unquote(f).toLowerCase())).filter(Boolean));
}

/** Code-point ranges of a unicode-range value ("U+0000-00FF, U+0131, U+1F??"); none when it cannot be read. */
export function parseUnicodeRange(text: string): [number, number][] {
  const ranges: [number, number][] = [];
  for (const part of text.split(",")) {
    const m = part.trim().match(/^U\+([0-9A-F?]{1,6})(?:-([0-9A-F]{1,6}))?$/i);
    if (!m) continue;
    if (m[1].includes("?")) {
      ranges.push([parseInt(m[1].replace(/\?/g, "0"), 16), parseInt(m[1].replace(/\?/g, "F"), 16)]);
    } else {
      const lo = parseInt(m[1], 16);
      ranges.push([lo, m[2] ? parseInt(m[2], 16) : lo]);
    }
  }
  return ranges;
}

/** Every character the file may draw: the deck's texts, its diagram labels, and the page's own chrome
 * (embedded pictures are left out: their text is base64). */
export function deckCodePoints(deck: SlideDeck): Set<number> {
  const skipPictures = (key: string, value: unknown) =>
    key === "base64" || (typeof value === "string" && value.startsWith("data:")) ? "" : value;
  const text = JSON.stringify([deck.title, deck.slides], skipPictures) + " 0123456789/";
  const points = new Set<number>();
  for (const c of text) points.add(c.codePointAt(0)!);
  return points;
}

/** The faces of the theme's bundled families whose range holds a character of the deck. */
export function facesForDeck(faces: readonly PageFontFace[], deck: SlideDeck, theme: Theme): PageFontFace[] {
  const families = themeFamilies(theme);
  const points = Array.from(deckCodePoints(deck));
  const seen = new Set<string>();
  return faces.filter((face) => {
    if (!families.has(face.family.toLowerCase()) || seen.has(face.url)) return false;
    const ranges = face.unicodeRange ? parseUnicodeRange(face.unicodeRange) : [[0, 0x10ffff] as [number, number]];
    const used = points.some((p) => ranges.some(([lo, hi]) => p >= lo && p <= hi));
    if (used) seen.add(face.url);
    return used;
  });
}

function base64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

const FONT_MIME: Record<string, string> = { woff2: "font/woff2", woff: "font/woff", truetype: "font/ttf", opentype: "font/otf" };

/** One @font-face rule with the face's bytes inside. Values come from the page's own style sheets and are
 * checked all the same, so none can end the style element of the file. */
export function fontFaceRule(face: PageFontFace, bytes: Uint8Array): string | null {
  const safe = /^[\w .-]+$/;
  if (!safe.test(face.family) || !/^[\w ]+$/.test(face.weight) || !/^[\w ]+$/.test(face.style)) return null;
  if (face.unicodeRange && !/^[Uu0-9A-Fa-f+?,\s-]+$/.test(face.unicodeRange)) return null;
  const format = FONT_MIME[face.format] ? face.format : "woff2";
  const range = face.unicodeRange ? ` unicode-range: ${face.unicodeRange};` : "";
  return (
    `@font-face { font-family: "${face.family}"; font-style: ${face.style}; font-weight: ${face.weight};` +
    ` src: url(data:${FONT_MIME[format]};base64,${base64(bytes)}) format("${format}");${range} }`
  );
}

export interface EmbedDeps {
  faces?: readonly PageFontFace[];
  fetchBytes?: (url: string) => Promise<Uint8Array>;
}

async function fetchBytes(url: string): Promise<Uint8Array> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`font ${url}: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

/** The @font-face rules of the faces the deck is drawn with, their bytes inside; a face that cannot be
 * fetched is left out, and the file then draws that text with a system font. */
export async function embeddedFontFaceCss(deck: SlideDeck, theme: Theme, deps: EmbedDeps = {}): Promise<string> {
  const faces = facesForDeck(deps.faces ?? (typeof document === "undefined" ? [] : pageFontFaces()), deck, theme);
  const rules: string[] = [];
  for (const face of faces) {
    try {
      const rule = fontFaceRule(face, await (deps.fetchBytes ?? fetchBytes)(face.url));
      if (rule) rules.push(rule);
    } catch {
      // left out: the face falls back to a system font
    }
  }
  return rules.join("\n");
}

/** The font faces a deck's diagram labels are drawn with, for the exports that draw a diagram as a picture:
 * an SVG shown as a picture sees none of the page's fonts, so its labels would fall back to a system font.
 * Empty when the deck shows no diagram. */
export async function diagramFontFaceCss(deck: SlideDeck, theme: Theme, deps: EmbedDeps = {}): Promise<string> {
  const diagrams = deck.slides.filter((s) => s.layout === "diagram_focus" && s.diagram?.cached_svg?.trim());
  if (diagrams.length === 0) return "";
  // Only the labels' characters count: the markup around them is plain ASCII the first face covers anyway.
  const labels = diagrams.map((s) => ({ ...s, blocks: [], speaker_notes: "", diagram: { ...s.diagram!, cached_svg: svgText(s.diagram!.cached_svg!) } }));
  return embeddedFontFaceCss({ ...deck, title: "", slides: labels }, theme, deps);
}

function svgText(svg: string): string {
  return svg.replace(/<[^>]*>/g, " ");
}

/** Puts `css` (font faces) first inside an SVG element, so the SVG carries them when shown as a picture. */
export function addSvgStyle(svg: Element, css: string): void {
  if (!css) return;
  const style = svg.ownerDocument.createElementNS("http://www.w3.org/2000/svg", "style");
  style.textContent = css;
  svg.insertBefore(style, svg.firstChild);
}
