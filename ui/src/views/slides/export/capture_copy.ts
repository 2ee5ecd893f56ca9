// The style sheets and font faces of the capturer's copy of the page. The capturer lays each slide out in a
// frame of its own, a copy of the page, and draws its words with the page's fonts where the copy placed
// them. Left to itself the copy fetches the page's style sheets again and loads each face once its text
// is laid out; now and then, with several copies at once, a copy was measured without the sheet that
// holds the faces and its words were placed as a fallback font spaces them. So the copy gets the page's
// sheets as text it parses at once, and the faces the page has loaded as font data it already holds.
import { isFontFaceRule, parseUnicodeRange, pickFontSource, sheetRules } from "./embedded_fonts";

/** The page's head sheets as the copy gets them, made again only when the page's sheets change. */
export interface CopyStyle {
  /** Every rule of the page's head sheets but their font faces, in the page's order. */
  css: string;
  /** The faces the page has loaded, with their data, as the copy adds them. */
  faces: readonly LoadedFace[];
}

export interface LoadedFace {
  family: string;
  descriptors: FontFaceDescriptors;
  bytes: ArrayBuffer;
  /** The face's rule in the page's sheets, for a copy that cannot take font data. */
  rule: string;
}

/** A face as the style sheets and the page's font set both describe it: family, weight, style, ranges. */
export function faceKey(family: string, weight: string, style: string, unicodeRange: string): string {
  const plainWeight = ({ normal: "400", bold: "700" } as Record<string, string>)[weight.trim()] ?? weight.trim();
  const ranges = unicodeRange.trim() ? parseUnicodeRange(unicodeRange).map(([lo, hi]) => `${lo}-${hi}`) : ["0-1114111"];
  return [family.replace(/["']/g, "").trim().toLowerCase(), plainWeight, style.trim() || "normal", ranges.join(",")].join("|");
}

const fontFaceKey = (face: FontFace) => faceKey(face.family, face.weight, face.style, face.unicodeRange);

/** The page's sheets that the copy would take from the head: links to style sheets and style elements. */
export function isHeadSheet(element: Element): boolean {
  const head = element.ownerDocument.head;
  if (!head || element.parentElement !== head) return false;
  if (element.localName === "style") return true;
  return element.localName === "link" && (element.getAttribute("rel") ?? "").toLowerCase().split(/\s+/).includes("stylesheet");
}

interface SheetsText {
  css: string;
  /** Font-face source addresses by face key. */
  sources: Map<string, string>;
  /** The @font-face rules by face key, for a face whose data cannot be read. */
  faceRules: Map<string, string>;
}

/** The rules of the page's head sheets as one text without their font faces, and those faces' sources. */
export function headSheetsText(page: Document): SheetsText {
  const out: string[] = [];
  const sources = new Map<string, string>();
  const faceRules = new Map<string, string>();
  for (const sheet of Array.from(page.styleSheets)) {
    const owner = sheet.ownerNode as Element | null;
    if (!owner || !isHeadSheet(owner) || sheet.disabled) continue;
    const rules = sheetRules(sheet);
    if (!rules) continue;
    const base = sheet.href ?? page.baseURI;
    const kept: string[] = [];
    for (const rule of rules) {
      if (!isFontFaceRule(rule)) {
        kept.push(rule.cssText);
        continue;
      }
      const style = rule.style;
      const key = faceKey(
        style.getPropertyValue("font-family"),
        style.getPropertyValue("font-weight") || "400",
        style.getPropertyValue("font-style"),
        style.getPropertyValue("unicode-range"),
      );
      const source = pickFontSource(style.getPropertyValue("src"), base);
      if (source && !sources.has(key)) sources.set(key, source.url);
      faceRules.set(key, rule.cssText);
    }
    const media = sheet.media?.mediaText ?? "";
    out.push(media && media !== "all" ? `@media ${media} {\n${kept.join("\n")}\n}` : kept.join("\n"));
  }
  return { css: out.join("\n"), sources, faceRules };
}

export type FetchBytes = (url: string) => Promise<ArrayBuffer>;

async function fetchBytes(url: string): Promise<ArrayBuffer> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`font ${url}: ${response.status}`);
  return response.arrayBuffer();
}

/**
 * What the copies of `page` are given, for one export: `current()` reads the page's sheets again only when
 * they changed, and the data of each face the page has loaded once (a slide may bring in a face the ones
 * before did not use).
 */
export function copyStyles(page: Document = document, fetchFont: FetchBytes = fetchBytes) {
  let sheets: { list: [CSSStyleSheet, number][]; text: SheetsText } | null = null;
  const bytes = new Map<string, Promise<ArrayBuffer | null>>();
  const sheetList = (): [CSSStyleSheet, number][] =>
    Array.from(page.styleSheets).map((s) => {
      try {
        return [s, s.cssRules.length];
      } catch {
        return [s, -1];
      }
    });
  const unchanged = (list: [CSSStyleSheet, number][]) =>
    sheets !== null && sheets.list.length === list.length && sheets.list.every(([s, n], i) => s === list[i][0] && n === list[i][1]);

  return async function current(): Promise<CopyStyle> {
    const list = sheetList();
    if (!unchanged(list)) sheets = { list, text: headSheetsText(page) };
    const text = sheets!.text;
    const faces: LoadedFace[] = [];
    const unreadable: string[] = [];
    const loaded: FontFace[] = [];
    page.fonts?.forEach((face) => {
      if (face.status === "loaded") loaded.push(face);
    });
    for (const face of loaded) {
      const key = fontFaceKey(face);
      const url = text.sources.get(key);
      if (!url) continue;
      if (!bytes.has(url)) bytes.set(url, fetchFont(url).catch(() => null));
      const data = await bytes.get(url)!;
      if (!data) {
        // The copy loads this face from the page's own rule, as the page did.
        const rule = text.faceRules.get(key);
        if (rule) unreadable.push(rule);
        continue;
      }
      const { style, weight, stretch, unicodeRange, featureSettings } = face;
      const descriptors = { style, weight, stretch, unicodeRange, featureSettings };
      faces.push({ family: face.family, descriptors, bytes: data, rule: text.faceRules.get(key) ?? "" });
    }
    return { css: [text.css, ...unreadable].join("\n"), faces };
  };
}

/**
 * Gives the capturer's copy the page's sheets and faces (`copyStyles`), before it lays the slide out and
 * measures it: the sheets as one style element, the faces added to its font set from their data and
 * awaited. A face whose data the copy's engine cannot take is left to the sheets' rules.
 */
export async function dressCopy(copy: Document, style: CopyStyle, page: Document = document): Promise<void> {
  const Face = (copy.defaultView as (Window & { FontFace?: typeof FontFace }) | null)?.FontFace;
  const added = style.faces.map((face) => {
    try {
      if (!Face || !copy.fonts) return null;
      const data = new Face(face.family, face.bytes, face.descriptors);
      copy.fonts.add(data);
      return data;
    } catch {
      return null;
    }
  });
  const loads = added.map((data) => (data ? data.load().then(() => true, () => false) : Promise.resolve(false)));
  const element = copy.createElement("style");
  element.textContent = style.css;
  (copy.head ?? copy.documentElement).appendChild(element);
  const taken = await Promise.all(loads);
  const fallbackRules = style.faces.filter((_, i) => !taken[i]).map((face) => face.rule);
  if (fallbackRules.some(Boolean)) {
    const rules = copy.createElement("style");
    rules.textContent = fallbackRules.join("\n");
    element.after(rules);
  }
  // Faces left to the sheets' rules (none where the engine takes font data) load as the page loaded them.
  await loadPageFaces(copy, page);
}

/**
 * Loads the faces the text of `slide` is drawn with, and waits for them. Laying a slide out does not wait
 * for its faces: the engine starts their loads a moment later, so `fonts.ready` alone could be over before
 * a face a slide brings in (the first 800-weight figure) had begun to load, and the slide was measured
 * with a neighbouring weight but drawn with its own.
 */
export async function loadSlideFonts(slide: Element): Promise<void> {
  const doc = slide.ownerDocument;
  const view = doc.defaultView;
  if (!view || !doc.fonts) return;
  const textByFont = new Map<string, Set<string>>();
  const walker = doc.createTreeWalker(slide, 4 /* NodeFilter.SHOW_TEXT */);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.nodeValue?.trim();
    if (!text || !node.parentElement) continue;
    const style = view.getComputedStyle(node.parentElement);
    const font = `${style.fontStyle || "normal"} ${style.fontWeight || "400"} 16px ${style.fontFamily}`;
    const chars = textByFont.get(font) ?? new Set<string>();
    for (const c of text) chars.add(c);
    textByFont.set(font, chars);
  }
  const loads = Array.from(textByFont, ([font, chars]) => doc.fonts.load(font, Array.from(chars).join("")).catch(() => []));
  await Promise.all(loads);
  await doc.fonts.ready;
}

/**
 * Loads, in the copy, every face of its sheets that the page itself has loaded, and waits for them: the
 * copy's frame loads a face only once it is used, and a title laid out before its face came in was
 * measured in the fallback face and its words drawn a space apart from where they belong.
 */
export async function loadPageFaces(copy: Document, page: Document = document): Promise<void> {
  const loaded = new Set<string>();
  page.fonts?.forEach((face) => {
    if (face.status === "loaded") loaded.add(fontFaceKey(face));
  });
  const loads: Promise<unknown>[] = [];
  copy.fonts?.forEach((face) => {
    if (face.status !== "loaded" && loaded.has(fontFaceKey(face))) loads.push(face.load().catch(() => undefined));
  });
  await Promise.all(loads);
}
