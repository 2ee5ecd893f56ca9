// Rich text of slide blocks: escaped text with only the b, i, u and br elements. Stored texts may hold any
// markup (a model reply can), so every rich text is rebuilt from a parsed template before it is inserted.
import type { Background, ImageSource, Slide } from "../../api/types";

const DROPPED = new Set([
  "script", "style", "iframe", "object", "embed", "link", "meta", "form", "input", "textarea", "button",
  "audio", "video", "svg", "math", "noscript", "template",
]);
const WRAP: Record<string, string> = { b: "b", strong: "b", i: "i", em: "i", u: "u" };

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

function parseFragment(html: string): DocumentFragment | null {
  if (typeof document === "undefined") return null;
  const template = document.createElement("template");
  template.innerHTML = html;
  return template.content;
}

function walk(parent: ParentNode): string {
  let out = "";
  for (const node of Array.from(parent.childNodes)) {
    if (node.nodeType === 3) {
      out += escapeHtml(node.textContent ?? "");
      continue;
    }
    if (node.nodeType !== 1) continue;
    const name = (node as Element).localName.toLowerCase();
    if (DROPPED.has(name)) continue;
    if (name === "br") out += "<br>";
    else if (WRAP[name]) out += `<${WRAP[name]}>${walk(node as Element)}</${WRAP[name]}>`;
    else out += walk(node as Element);
  }
  return out;
}

/** Any HTML text as rich text. Without a DOM the whole input is kept as escaped text (never decoded). */
export function sanitizeRichText(html: string | null | undefined): string {
  const text = html ?? "";
  const fragment = parseFragment(text);
  if (!fragment) return escapeHtml(text).trim();
  return walk(fragment).trim();
}

const ENTITIES: Record<string, string> = { nbsp: "\u00a0", amp: "&", lt: "<", gt: ">", quot: '"', "#39": "'" };

const LINE_BREAK = /<br\s*\/?>/gi;

/** The text content of rich text, each line break a "\n" (a body typed on several lines keeps them). */
export function richTextToPlain(html: string | null | undefined): string {
  const text = (html ?? "").replace(LINE_BREAK, "\n");
  const fragment = parseFragment(text);
  if (fragment) return fragment.textContent ?? "";
  return text.replace(/<[^>]*>/g, "").replace(/&(nbsp|amp|lt|gt|quot|#39);/gi, (_, e: string) => ENTITIES[e.toLowerCase()]);
}

/** The address of an image source; none for an AI suggestion. */
export function imageSourceUrl(src: ImageSource | null | undefined): string | null {
  if (!src) return null;
  switch (src.type) {
    case "external":
      return src.url || null;
    case "data_url":
      return `data:${src.mime};base64,${src.base64}`;
    case "file":
      return src.workspace_path || null;
    default:
      return null;
  }
}

/** An address as a CSS url() value: quoted, so no character of it can end the value. */
export function cssUrl(address: string): string {
  return `url("${address.replace(/[\\"]/g, "\\$&").replace(/[\n\r\f]/g, " ")}")`;
}

/** The address of an image source that the window can show: only pictures held in the deck itself. The
 * window's content policy allows images from the page and data addresses alone, so a web address or a
 * workspace path would show nothing; such sources give none here, and the slide says so instead. */
export function shownImageUrl(src: ImageSource | null | undefined): string | null {
  return shownImageAddress(imageSourceUrl(src));
}

/** `address` when the window can show it (a picture held in the deck as a data address), else none; the
 * rule of `shownImageUrl` for a bare address, such as an image background's value. */
export function shownImageAddress(address: string | null | undefined): string | null {
  return typeof address === "string" && /^data:image\//i.test(address.trim()) ? address.trim() : null;
}

/** A slide's background as it is drawn in the window. An image background the window cannot show (a web
 * address) counts as none, overlay included, so the slide keeps its theme colour rather than turning
 * transparent. */
export function drawnBackground(slide: Pick<Slide, "background">): Background | null {
  const bg = slide.background ?? null;
  return bg?.kind === "image" && shownImageAddress(bg.value) === null ? null : bg;
}

/** Whether the slide has an image background whose address the window cannot show. */
export function unshownBackgroundImage(slide: Pick<Slide, "background">): boolean {
  const bg = slide.background;
  return bg?.kind === "image" && String(bg.value ?? "").trim() !== "" && shownImageAddress(bg.value) === null;
}
