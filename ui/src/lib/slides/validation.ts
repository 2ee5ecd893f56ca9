// Client-side validation of a whole deck before saving. The caps are those the back end enforces on save;
// the slide-count, alt-text and size warnings exist only here. Lengths count code points; rich texts are
// counted without their markup.
import type { Slide, SlideBlock, SlideDeck } from "../../api/types";
import { richTextToPlain } from "./rich_text";

export interface DeckIssue {
  path: string;
  message: string;
  severity: "error" | "warn";
}

const len = (text: string | null | undefined) => Array.from(text ?? "").length;
const richLen = (text: string | null | undefined) => len(richTextToPlain(text));

/** Longest base64 text of a 4 MiB image. */
const IMAGE_BASE64_CAP = Math.floor((4 * 1024 * 1024 * 4) / 3);
const SIZE_WARN_CHARS = 25 * 1024 * 1024;

// The JSON length of each slide object seen. The store never changes a slide in place (an edit makes a new
// slide object), so a keystroke measures the one slide it changed, not every image of the deck again.
const slideJsonLengths = new WeakMap<object, number>();

/** JSON.stringify(deck).length, with the slides' parts measured once per slide object. */
export function deckJsonLength(deck: SlideDeck): number {
  const slides: unknown = deck.slides;
  if (!Array.isArray(slides)) return JSON.stringify(deck).length;
  // The deck with an empty list, then each slide and the commas between them.
  let total = JSON.stringify({ ...deck, slides: [] }).length + Math.max(0, slides.length - 1);
  for (const slide of slides) {
    if (typeof slide !== "object" || slide === null) {
      total += JSON.stringify(slide ?? null).length;
      continue;
    }
    let n = slideJsonLengths.get(slide);
    if (n === undefined) {
      n = JSON.stringify(slide).length;
      slideJsonLengths.set(slide, n);
    }
    total += n;
  }
  return total;
}

function blockIssues(block: SlideBlock, path: string, out: DeckIssue[]) {
  const err = (p: string, message: string) => out.push({ path: p, message, severity: "error" });
  const text = "Block text exceeds 600 characters.";
  switch (block.kind) {
    case "title":
      if (!(block.level >= 1 && block.level <= 3)) err(`${path}.level`, "Title level must be 1, 2, or 3.");
      if (richLen(block.text) > 600) err(path, text);
      break;
    case "subtitle":
    case "paragraph":
    case "callout":
      if (richLen(block.text) > 600) err(path, text);
      break;
    case "quote":
      if (richLen(block.text) > 600) err(path, text);
      if (block.attribution != null && len(block.attribution) > 120)
        err(`${path}.attribution`, "Attribution exceeds 120 characters.");
      break;
    case "bullets": {
      const items = block.items ?? [];
      if (items.length > 8) err(`${path}.items`, "More than 8 bullets — split this slide.");
      items.forEach((item, k) => {
        if (item.depth > 2) err(`${path}.items[${k}]`, "Bullet nested deeper than 2.");
        if (richLen(item.text) > 600) err(`${path}.items[${k}]`, text);
      });
      break;
    }
    case "columns": {
      const columns = block.columns ?? [];
      if (columns.length < 1 || columns.length > 3) err(`${path}.columns`, "Columns must be between 1 and 3.");
      columns.forEach((column, k) =>
        (column.blocks ?? []).forEach((inner, l) => blockIssues(inner, `${path}.columns[${k}].blocks[${l}]`, out)),
      );
      break;
    }
    case "stats": {
      const items = block.items ?? [];
      if (items.length < 1 || items.length > 4) err(`${path}.items`, "Stats must have between 1 and 4 items.");
      items.forEach((item, k) => {
        if (len(item.value) > 24 || len(item.label) > 80)
          err(`${path}.items[${k}]`, "Stats value must be ≤ 24 chars and label ≤ 80 chars.");
      });
      break;
    }
    case "table": {
      const headers = block.headers ?? [];
      const rows = block.rows ?? [];
      if (headers.length < 1 || headers.length > 6) err(`${path}.headers`, "Table must have between 1 and 6 columns.");
      if (rows.length > 12) err(`${path}.rows`, "Table exceeds 12 rows.");
      rows.forEach((row, r) => {
        if (row.length !== headers.length) err(`${path}.rows[${r}]`, "Row width must match header count.");
        row.forEach((cell, c) => {
          if (len(cell) > 240) err(`${path}.rows[${r}][${c}]`, "Cell exceeds 240 characters.");
        });
      });
      break;
    }
    case "code":
      if (len(block.source) > 1400) err(`${path}.source`, "Code block exceeds 1400 characters.");
      break;
    case "image":
      if (len(block.alt) > 200) err(`${path}.alt`, "Alt text exceeds 200 characters.");
      if ((block.alt ?? "").trim() === "")
        out.push({ path: `${path}.alt`, message: "Image alt text is required for accessibility.", severity: "warn" });
      if (block.src?.type === "data_url" && (block.src.base64 ?? "").length > IMAGE_BASE64_CAP)
        err(`${path}.src`, "Image exceeds 4 MB cap.");
      break;
    case "spacer":
      if (!(block.height_pct >= 1 && block.height_pct <= 80))
        err(`${path}.height_pct`, "Spacer height must be between 1 and 80.");
      break;
  }
}

// The issues of each slide object seen, for its position and the deck's citation count (the only outside
// facts they depend on). Slides are never changed in place, so a keystroke checks again only the slide it
// changed: counting rich text parses it, which for a whole deck is more than a keystroke can afford.
const slideIssueCache = new WeakMap<object, { at: number; citations: number; issues: DeckIssue[] }>();

function slideIssues(slide: Slide, i: number, citationCount: number): DeckIssue[] {
  const cacheable = typeof slide === "object" && slide !== null;
  const hit = cacheable ? slideIssueCache.get(slide) : undefined;
  if (hit && hit.at === i && hit.citations === citationCount) return hit.issues;
  const out: DeckIssue[] = [];
  const err = (path: string, message: string) => out.push({ path, message, severity: "error" });
  const at = `slides[${i}]`;
  if (!slide.id) err(`${at}.id`, "Slide id missing.");
  if ((slide.blocks ?? []).length > 12) err(`${at}.blocks`, "Slide has more than 12 blocks.");
  if (len(slide.speaker_notes) > 4000) err(`${at}.speaker_notes`, "Notes exceed 4000 characters.");
  if (slide.diagram && len(slide.diagram.mermaid_source) > 4000)
    err(`${at}.diagram`, "Mermaid source exceeds 4000 characters.");
  for (const s of slide.citations ?? []) {
    if (!(s >= 0 && s < citationCount)) err(`${at}.citations`, `Citation index #${s} is out of range.`);
  }
  (slide.blocks ?? []).forEach((block, j) => blockIssues(block, `${at}.blocks[${j}]`, out));
  if (cacheable) slideIssueCache.set(slide, { at: i, citations: citationCount, issues: out });
  return out;
}

export function collectDeckIssues(deck: SlideDeck): DeckIssue[] {
  const out: DeckIssue[] = [];
  const err = (path: string, message: string) => out.push({ path, message, severity: "error" });
  const title = len(deck.title);
  if (title === 0) err("title", "Deck title can't be empty.");
  else if (title > 90) err("title", "Title exceeds 90 characters.");
  if (deck.subtitle != null && len(deck.subtitle) > 140) err("subtitle", "Subtitle exceeds 140 characters.");
  if (len(deck.description) > 280) err("description", "Description exceeds 280 characters.");
  if (len(deck.audience) > 120) err("audience", "Audience field exceeds 120 characters.");
  if (len(deck.user_prompt) > 2000) err("user_prompt", "User prompt exceeds 2000 characters.");
  const slides = deck.slides ?? [];
  if (slides.length < 1) err("slides", "Deck needs at least one slide.");
  if (slides.length > 40) err("slides", "Deck exceeds the hard cap of 40 slides.");
  else if (slides.length > 30)
    out.push({ path: "slides", message: "Decks above 30 slides may be slow to render and export.", severity: "warn" });
  const citations = deck.citations ?? [];
  if (citations.length > 50) err("citations", "More than 50 citations — extras will be dropped on save.");
  slides.forEach((slide, i) => out.push(...slideIssues(slide, i, citations.length)));
  const size = deckJsonLength(deck);
  if (size > SIZE_WARN_CHARS) {
    out.push({
      path: "size",
      message: `Deck approaching size cap (${(size / 1024 / 1024).toFixed(1)} MB / 25 MB). Consider replacing data-URL images with file references.`,
      severity: "warn",
    });
  }
  return out;
}
