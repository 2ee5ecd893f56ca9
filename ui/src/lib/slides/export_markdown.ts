// The Markdown outline of a deck: its texts in reading order, diagrams as Mermaid fences, citations as
// footnotes. Pure: the deck in, one text out. What Markdown reads as one line (a footnote, a heading, an
// image) is written on one line whatever line breaks the stored text holds, so no reader spills it.
import type { SlideBlock, SlideDeck } from "../../api/types";
import { richTextToPlain } from "./rich_text";

const clampDepth = (depth: unknown): number => Math.min(2, Math.max(0, Math.trunc(Number(depth) || 0)));

/** A table cell on one line, with its bars escaped so it cannot open a column of its own. */
function tableCell(text: unknown): string {
  return String(text ?? "").replace(/\r\n|[\r\n]/g, " ").replace(/\|/g, "\\|");
}

function tableLine(cells: string[]): string {
  return "| " + cells.join(" | ") + " |";
}

/** Text on one line: every run of white space, line breaks included, as one space. */
export function oneLine(text: unknown): string {
  return String(text ?? "").replace(/\s+/g, " ").trim();
}

/** Text on one line with the characters that start emphasis, code or links escaped, for text written
 * inside such a construct. */
function inlineText(text: unknown): string {
  return oneLine(text).replace(/[\\`*_[\]<>]/g, "\\$&");
}

/** A link destination in angle brackets, which may hold spaces and parentheses. */
function destination(address: string): string {
  return `<${address.replace(/[\r\n]+/g, "").replace(/[<>\\]/g, "\\$&")}>`;
}

/** An image with an address as a Markdown image; a suggested or embedded one, which has no address a
 * reader could open, as a line of text saying what it is. */
function imageLine(block: Extract<SlideBlock, { kind: "image" }>): string {
  const src = block.src;
  const caption = block.caption ? ` (${oneLine(block.caption)})` : "";
  switch (src?.type) {
    case "external":
      return `![${inlineText(block.alt || "image")}](${destination(src.url)})${caption}`;
    case "file":
      return `![${inlineText(block.alt || "image")}](${destination(src.workspace_path)})${caption}`;
    case "ai_suggestion":
      return `*${inlineText(block.alt || "Image")} (AI suggestion: ${inlineText(src.query)})*${caption}`;
    default:
      return `*${inlineText(block.alt || "Image")} (embedded image)*${caption}`;
  }
}

/** A path on one line: its line breaks as spaces, nothing else changed. */
function pathLine(path: string): string {
  return path.replace(/[\r\n\u0085\u2028\u2029]+/g, " ");
}

/** Text as block-quote lines: every line of it carries the marker, so a blank line cannot end the quote. */
function quoted(text: string): string {
  return "> " + text.replace(/\r\n|\r|\n/g, "\n> ");
}

/** `text` with each line that another line follows ending in a hard break (two spaces), so a reader keeps
 * its lines as written instead of joining them into one; a blank line still parts two paragraphs. */
function hardLineBreaks(text: string): string {
  const lines = text.split(/\r\n|\r|\n/);
  return lines.map((line, i) => (line.trim() !== "" && (lines[i + 1] ?? "").trim() !== "" ? `${line}  ` : line)).join("\n");
}

export interface MarkdownOptions {
  /** How a cited file's path is shown; as stored when not given. */
  displayPath?: (path: string) => string;
}

function blockLines(block: SlideBlock, out: string[]): void {
  switch (block.kind) {
    case "title":
    case "spacer":
      return;
    case "subtitle":
      out.push(`*${oneLine(richTextToPlain(block.text))}*`, "");
      return;
    case "paragraph":
      out.push(richTextToPlain(block.text), "");
      return;
    case "bullets":
      for (const item of block.items ?? []) out.push(`${"  ".repeat(clampDepth(item.depth))}- ${richTextToPlain(item.text)}`);
      out.push("");
      return;
    case "columns":
      for (const column of block.columns ?? []) {
        if (column.heading) out.push(`### ${oneLine(column.heading)}`);
        for (const nested of column.blocks ?? []) blockLines(nested, out);
      }
      return;
    case "stats":
      for (const item of block.items ?? []) out.push(`- **${oneLine(item.value)}** — ${oneLine(item.label)}`);
      out.push("");
      return;
    case "quote":
      out.push(quoted(richTextToPlain(block.text)));
      if (block.attribution) out.push(`> — ${oneLine(block.attribution)}`);
      out.push("");
      return;
    case "table": {
      const headers = (block.headers ?? []).map(tableCell);
      out.push(tableLine(headers), tableLine(headers.map(() => "---")));
      for (const row of block.rows ?? []) out.push(tableLine((row ?? []).map(tableCell)));
      out.push("");
      return;
    }
    case "code":
      out.push("```" + (block.language ?? ""), block.source ?? "", "```", "");
      return;
    case "image":
      out.push(imageLine(block), "");
      return;
    case "callout":
      out.push(quoted(richTextToPlain(block.text)), "");
      return;
  }
}

export function exportMarkdown(deck: SlideDeck, options: MarkdownOptions = {}): string {
  const displayPath = options.displayPath ?? ((path: string) => path);
  const out: string[] = [`# ${oneLine(deck.title)}`];
  if (deck.subtitle) out.push(`*${oneLine(deck.subtitle)}*`);
  if (deck.description) out.push("", deck.description);
  out.push("");
  const cited = new Map(deck.citations.map((c, i) => [i, c.n]));
  const referenced = new Set<number>();
  deck.slides.forEach((slide, position) => {
    const titleBlock = slide.blocks.find((b) => b.kind === "title");
    const title = titleBlock ? oneLine(richTextToPlain(titleBlock.text)) || "Untitled" : `Slide ${Number(slide.index) + 1}`;
    out.push(`## ${position + 1}. ${title}`, "");
    for (const block of slide.blocks) blockLines(block, out);
    if (slide.diagram) out.push("```mermaid", slide.diagram.mermaid_source ?? "", "```", "");
    const refs = (slide.citations ?? []).flatMap((i) => (cited.has(i) ? [`[^${cited.get(i)}]`] : []));
    for (const i of slide.citations ?? []) referenced.add(i);
    if (refs.length > 0) out.push(`> Citations: ${refs.join(" ")}`, "");
    if (slide.speaker_notes) out.push(quoted(`**Notes:** ${hardLineBreaks(slide.speaker_notes)}`), "");
  });
  // A footnote no text refers to is dropped by Markdown readers, so sources no slide cites are named here.
  const uncited = deck.citations.flatMap((c, i) => (referenced.has(i) ? [] : [`[^${c.n}]`]));
  if (uncited.length > 0) out.push(`> Further sources: ${uncited.join(" ")}`, "");
  if (deck.citations.length > 0) {
    out.push("---");
    for (const c of deck.citations) {
      let line = `[^${c.n}]: ${pathLine(displayPath(c.file_path))}`;
      if (c.page !== null && c.page !== undefined) line += ` (p.${c.page})`;
      const snippet = oneLine(c.snippet);
      if (snippet) line += ` — ${snippet}`;
      out.push(line);
    }
  }
  return out.join("\n");
}
