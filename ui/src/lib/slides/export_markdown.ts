// The Markdown outline of a deck: its texts in reading order, diagrams as Mermaid fences, citations as
// footnotes. Pure: the deck in, one text out.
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

function imageTarget(block: Extract<SlideBlock, { kind: "image" }>): string {
  const src = block.src;
  switch (src?.type) {
    case "external":
      return src.url;
    case "file":
      return src.workspace_path;
    case "ai_suggestion":
      return `(AI suggestion: ${src.query})`;
    case "data_url":
      return "(embedded image)";
    default:
      return "";
  }
}

function blockLines(block: SlideBlock, out: string[]): void {
  switch (block.kind) {
    case "title":
    case "spacer":
      return;
    case "subtitle":
      out.push(`*${richTextToPlain(block.text)}*`, "");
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
        if (column.heading) out.push(`### ${column.heading}`);
        for (const nested of column.blocks ?? []) blockLines(nested, out);
      }
      return;
    case "stats":
      for (const item of block.items ?? []) out.push(`- **${item.value}** — ${item.label}`);
      out.push("");
      return;
    case "quote":
      out.push(`> ${richTextToPlain(block.text)}`);
      if (block.attribution) out.push(`> — ${block.attribution}`);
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
    case "image": {
      const caption = block.caption ? ` (${block.caption})` : "";
      out.push(`![${block.alt || "image"}](${imageTarget(block)})${caption}`, "");
      return;
    }
    case "callout":
      out.push(`> ${richTextToPlain(block.text)}`, "");
      return;
  }
}

export function exportMarkdown(deck: SlideDeck): string {
  const out: string[] = [`# ${deck.title}`];
  if (deck.subtitle) out.push(`*${deck.subtitle}*`);
  if (deck.description) out.push("", deck.description);
  out.push("");
  const cited = new Map(deck.citations.map((c, i) => [i, c.n]));
  deck.slides.forEach((slide, position) => {
    const titleBlock = slide.blocks.find((b) => b.kind === "title");
    const title = titleBlock ? richTextToPlain(titleBlock.text) || "Untitled" : `Slide ${Number(slide.index) + 1}`;
    out.push(`## ${position + 1}. ${title}`, "");
    for (const block of slide.blocks) blockLines(block, out);
    if (slide.diagram) out.push("```mermaid", slide.diagram.mermaid_source ?? "", "```", "");
    const refs = (slide.citations ?? []).flatMap((i) => (cited.has(i) ? [`[^${cited.get(i)}]`] : []));
    if (refs.length > 0) out.push(`> Citations: ${refs.join(" ")}`, "");
    if (slide.speaker_notes) out.push(`> **Notes:** ${slide.speaker_notes.replace(/\n/g, "\n> ")}`, "");
  });
  if (deck.citations.length > 0) {
    out.push("---");
    for (const c of deck.citations) {
      let line = `[^${c.n}]: ${c.file_path}`;
      if (c.page !== null && c.page !== undefined) line += ` (p.${c.page})`;
      if (c.snippet) line += ` — ${c.snippet}`;
      out.push(line);
    }
  }
  return out.join("\n");
}
