// The slide model factory: new slides and blocks with fixed defaults, and the labels of the layouts and
// block kinds that the editor offers.
import type { BlockKind, BlockOf, ColumnContent, Slide, SlideBlock, SlideLayout } from "../../api/types";

const ID_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";

/** "s_" and 12 URL-safe characters, each from the low 6 bits of one strong random byte. */
export function newSlideId(): string {
  const bytes = new Uint8Array(12);
  crypto.getRandomValues(bytes);
  let id = "s_";
  for (const b of bytes) id += ID_ALPHABET[b & 63];
  return id;
}

function newColumn(): ColumnContent {
  return { heading: null, blocks: [createBlock("paragraph")] };
}

export function createBlock<K extends BlockKind>(kind: K): BlockOf<K>;
export function createBlock(kind: BlockKind): SlideBlock {
  switch (kind) {
    case "title":
      return { kind, text: "", level: 1 };
    case "subtitle":
      return { kind, text: "" };
    case "paragraph":
      return { kind, text: "", emphasis: "normal" };
    case "bullets":
      return { kind, items: [{ text: "", depth: 0, icon: null }], style: "disc" };
    case "columns":
      return { kind, columns: [newColumn(), newColumn()] };
    case "stats":
      return {
        kind,
        items: [0, 1, 2].map(() => ({ value: "0", label: "Metric", trend: null })),
      };
    case "quote":
      return { kind, text: "", attribution: null };
    case "table":
      return {
        kind,
        headers: ["Column 1", "Column 2"],
        rows: [
          ["", ""],
          ["", ""],
        ],
      };
    case "code":
      return { kind, language: "text", source: "" };
    case "image":
      return { kind, src: { type: "ai_suggestion", query: "" }, caption: null, alt: "" };
    case "callout":
      return { kind, text: "", tone: "info" };
    case "spacer":
      return { kind, height_pct: 8 };
  }
}

function starterBlocks(layout: SlideLayout): SlideBlock[] {
  switch (layout) {
    case "title_slide":
    case "section_header":
      return [createBlock("title"), createBlock("subtitle")];
    case "two_column":
      return [createBlock("title"), createBlock("columns")];
    case "three_column": {
      const columns = createBlock("columns");
      columns.columns.push(newColumn());
      return [createBlock("title"), columns];
    }
    case "quote_slide":
      return [createBlock("quote")];
    case "stats_highlight":
      return [createBlock("title"), createBlock("stats")];
    case "diagram_focus":
      return [createBlock("title")];
    case "image_right":
      return [createBlock("title"), createBlock("paragraph"), createBlock("image")];
    case "image_full":
      return [createBlock("title"), createBlock("subtitle"), createBlock("image")];
    case "comparison_table":
      return [createBlock("title"), createBlock("table")];
    default:
      return [createBlock("title"), createBlock("bullets")];
  }
}

export function createSlide(layout: SlideLayout = "title_and_content"): Slide {
  return {
    id: newSlideId(),
    index: 0,
    layout,
    blocks: starterBlocks(layout),
    speaker_notes: "",
    diagram: null,
    background: null,
    citations: [],
    status: { status: "ok" },
  };
}

/** The layouts with their labels, in the order of the editor's layout picker. */
export const LAYOUT_LABELS: readonly { layout: SlideLayout; label: string }[] = [
  { layout: "title_slide", label: "Title slide" },
  { layout: "section_header", label: "Section header" },
  { layout: "title_and_content", label: "Title + content" },
  { layout: "two_column", label: "Two columns" },
  { layout: "three_column", label: "Three columns" },
  { layout: "quote_slide", label: "Quote" },
  { layout: "stats_highlight", label: "Stats highlight" },
  { layout: "diagram_focus", label: "Diagram focus" },
  { layout: "image_right", label: "Image right" },
  { layout: "image_full", label: "Image full" },
  { layout: "comparison_table", label: "Comparison table" },
  { layout: "closing", label: "Closing" },
];

/** The editor's "Add block" list, in order. */
export const BLOCK_PALETTE: readonly { kind: BlockKind; label: string; hint: string }[] = [
  { kind: "title", label: "Title", hint: "Slide heading" },
  { kind: "subtitle", label: "Subtitle", hint: "Lead-in line" },
  { kind: "paragraph", label: "Paragraph", hint: "Body prose" },
  { kind: "bullets", label: "Bullets", hint: "Up to 8, two indent levels" },
  { kind: "columns", label: "Columns", hint: "2 or 3 cards" },
  { kind: "stats", label: "Stats", hint: "Big-number callouts" },
  { kind: "quote", label: "Quote", hint: "Pull quote + attribution" },
  { kind: "table", label: "Table", hint: "Up to 6×12" },
  { kind: "code", label: "Code", hint: "Syntax-highlighted snippet" },
  { kind: "image", label: "Image", hint: "Upload a picture, or AI query" },
  { kind: "callout", label: "Callout", hint: "Info / warn / success / insight" },
  { kind: "spacer", label: "Spacer", hint: "Visual breathing room" },
];
