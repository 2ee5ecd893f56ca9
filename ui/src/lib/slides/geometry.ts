// Slide geometry shared by the renderer, the canvas, the presenter and the exporters: the native size of
// each aspect ratio, the regions of each layout, and the rule that places a slide's blocks in them.
import type { AspectRatio, BlockKind, ColumnContent, Slide, SlideBlock, SlideLayout } from "../../api/types";

export interface AspectDims {
  widthPx: number;
  heightPx: number;
  widthIn: number;
  heightIn: number;
}

const ASPECTS: Record<AspectRatio, AspectDims> = {
  widescreen16x9: { widthPx: 1280, heightPx: 720, widthIn: 13.333, heightIn: 7.5 },
  standard4x3: { widthPx: 1024, heightPx: 768, widthIn: 10, heightIn: 7.5 },
  a4_portrait: { widthPx: 794, heightPx: 1123, widthIn: 8.27, heightIn: 11.69 },
};

/** The native size of an aspect ratio; anything unknown draws as widescreen. */
export function aspectDimensions(aspect: string | null | undefined): AspectDims {
  return Object.hasOwn(ASPECTS, aspect ?? "") ? ASPECTS[aspect as AspectRatio] : ASPECTS.widescreen16x9;
}

/**
 * The scale at which a slide of native size `dims` fits a box of `boxW` by `boxH` pixels, less `marginPx`
 * in each direction; 1 while the box has no usable size (not laid out yet, or smaller than the margin).
 */
export function fitScale(
  boxW: number,
  boxH: number,
  dims: Pick<AspectDims, "widthPx" | "heightPx">,
  marginPx = 0,
): number {
  const s = Math.min((boxW - marginPx) / dims.widthPx, (boxH - marginPx) / dims.heightPx);
  return s > 0 && Number.isFinite(s) ? s : 1;
}

/** The slide drawn at its native size in the middle of its box and scaled about its centre. */
export function fittedSlideStyle(dims: Pick<AspectDims, "widthPx" | "heightPx">, scale: number) {
  return {
    position: "absolute",
    left: "50%",
    top: "50%",
    width: dims.widthPx,
    height: dims.heightPx,
    transform: `translate(-50%, -50%) scale(${scale})`,
    transformOrigin: "center",
  } as const;
}

export type Region =
  | "title"
  | "subtitle"
  | "body"
  | "left"
  | "right"
  | "col1"
  | "col2"
  | "col3"
  | "quote"
  | "attribution"
  | "stats"
  | "diagram"
  | "image";

/** A rectangle in percent of the slide, from its top-left corner. */
export interface LayoutRect {
  xPct: number;
  yPct: number;
  wPct: number;
  hPct: number;
}

const r = (xPct: number, yPct: number, wPct: number, hPct: number): LayoutRect => ({ xPct, yPct, wPct, hPct });

const MARGIN = 6;
const TITLE_H = 14;
const FOOTER_H = 4;
const GAP = 2;
const CONTENT_W = 100 - 2 * MARGIN;
const BODY_TOP = MARGIN + TITLE_H + GAP;
const BODY_H = 100 - 2 * MARGIN - FOOTER_H - TITLE_H - GAP;
const TITLE = r(MARGIN, MARGIN, CONTENT_W, TITLE_H);
const BODY = r(MARGIN, BODY_TOP, CONTENT_W, BODY_H);
const HALF = (CONTENT_W - 3) / 2;
const THIRD = (CONTENT_W - 5) / 3;

export const LAYOUT_REGIONS: Record<SlideLayout, Partial<Record<Region, LayoutRect>>> = {
  title_slide: { title: r(8, 32, 84, 22), subtitle: r(12, 56, 76, 14) },
  section_header: { title: r(8, 38, 84, 18), subtitle: r(12, 58, 76, 10) },
  title_and_content: { title: TITLE, body: BODY },
  two_column: {
    title: TITLE,
    left: r(MARGIN, BODY_TOP, HALF, BODY_H),
    right: r(MARGIN + HALF + 3, BODY_TOP, HALF, BODY_H),
  },
  three_column: {
    title: TITLE,
    col1: r(MARGIN, BODY_TOP, THIRD, BODY_H),
    col2: r(MARGIN + THIRD + 2.5, BODY_TOP, THIRD, BODY_H),
    col3: r(MARGIN + 2 * (THIRD + 2.5), BODY_TOP, THIRD, BODY_H),
  },
  quote_slide: { quote: r(12, 24, 76, 50), attribution: r(12, 76, 76, 8) },
  stats_highlight: { title: TITLE, stats: BODY },
  diagram_focus: { title: TITLE, diagram: BODY },
  image_right: { title: TITLE, body: r(MARGIN, BODY_TOP, 50, BODY_H), image: r(60, BODY_TOP, 34, BODY_H) },
  image_full: { image: r(0, 0, 100, 100), title: r(8, 38, 84, 24), subtitle: r(12, 62, 76, 14) },
  comparison_table: { title: TITLE, body: BODY },
  closing: { title: TITLE, subtitle: r(10, 21, 80, 6), body: BODY },
};

export function regionRect(layout: string, region: Region): LayoutRect | null {
  const regions = Object.hasOwn(LAYOUT_REGIONS, layout) ? LAYOUT_REGIONS[layout as SlideLayout] : undefined;
  return regions?.[region] ?? null;
}

/** The region a block of `kind` goes to on `layout`; the first matching rule wins. */
export function regionForBlock(layout: string, kind: BlockKind | string): Region {
  if (kind === "image" && (layout === "image_right" || layout === "image_full")) return "image";
  if (layout === "quote_slide" && kind === "quote") return "quote";
  if (kind === "title") return "title";
  if (kind === "subtitle") return "subtitle";
  if (kind === "stats" && layout === "stats_highlight") return "stats";
  if (layout === "two_column") return "left";
  if (layout === "three_column") return "col1";
  return "body";
}

export interface PlacedBlock {
  block: SlideBlock;
  /** The block's position in the slide's list. */
  index: number;
}

export interface Placement {
  placed: Map<Region, PlacedBlock>;
  columns: Map<Region, ColumnContent>;
}

const COLUMN_REGIONS: Record<"two" | "three", Region[]> = { two: ["left", "right"], three: ["col1", "col2", "col3"] };

/** The regions the columns of a columns block go to on `layout`, in order. */
export function columnRegions(layout: string): Region[] {
  return layout === "three_column" ? COLUMN_REGIONS.three : COLUMN_REGIONS.two;
}

/**
 * Places a slide's blocks: the columns of the first columns block, then the first other block of each
 * region still free. No region ever holds two things: the columns keep their regions whatever the order of
 * the blocks (a columns block is drawn whole or not at all), and a block whose region the layout lacks or
 * something else already holds is not drawn (`unshownBlocks` says which and why). Only regions the layout
 * has are ever returned.
 */
export function placeBlocks(slide: Pick<Slide, "layout" | "blocks">): Placement {
  const placed = new Map<Region, PlacedBlock>();
  const columns = new Map<Region, ColumnContent>();
  const first = slide.blocks.find((b) => b.kind === "columns");
  if (first?.kind === "columns") {
    const targets = columnRegions(slide.layout);
    // A layout without column regions (a columns block added to an ordinary slide) draws none of them.
    (first.columns ?? []).forEach((column, i) => {
      const target = targets[i];
      if (target !== undefined && regionRect(slide.layout, target)) columns.set(target, column);
    });
  }
  slide.blocks.forEach((block, index) => {
    if (block.kind === "columns") return;
    const region = regionForBlock(slide.layout, block.kind);
    if (regionRect(slide.layout, region) && !placed.has(region) && !columns.has(region)) placed.set(region, { block, index });
  });
  return { placed, columns };
}

/** Why a block of a slide is not drawn. */
export type UnshownReason =
  /** The layout has no region for a block of its kind. */
  | "no_region"
  /** Its region holds an earlier block (`by` its index) or the columns of the first columns block. */
  | "region_taken"
  /** A columns block on a layout without column regions. */
  | "no_columns"
  /** A columns block after the first one. */
  | "extra_columns";

export interface UnshownBlock {
  index: number;
  kind: SlideBlock["kind"];
  reason: UnshownReason;
  /** For region_taken: the index of the block that holds the region. */
  by?: number;
}

/** Every block of the slide that `placeBlocks` leaves out, in the slide's order. */
export function unshownBlocks(slide: Pick<Slide, "layout" | "blocks">): UnshownBlock[] {
  const { placed, columns } = placeBlocks(slide);
  const shown = new Set([...placed.values()].map((p) => p.index));
  const firstColumns = slide.blocks.findIndex((b) => b.kind === "columns");
  const out: UnshownBlock[] = [];
  slide.blocks.forEach((block, index) => {
    if (block.kind === "columns") {
      if (index !== firstColumns) out.push({ index, kind: block.kind, reason: "extra_columns" });
      else if (columns.size === 0 && (block.columns ?? []).length > 0) out.push({ index, kind: block.kind, reason: "no_columns" });
      return;
    }
    if (shown.has(index)) return;
    const region = regionForBlock(slide.layout, block.kind);
    if (!regionRect(slide.layout, region)) out.push({ index, kind: block.kind, reason: "no_region" });
    else out.push({ index, kind: block.kind, reason: "region_taken", by: columns.has(region) ? firstColumns : placed.get(region)?.index });
  });
  return out;
}

/** The slide's columns block when the slide keeps it but draws none of its columns (its layout has no
 * column regions), with the layout that shows them: three_column for three or more columns, else
 * two_column. Null when the slide has no columns block, its first one has no column, or it is drawn. */
export function unshownColumns(slide: Pick<Slide, "layout" | "blocks">): { index: number; layout: "two_column" | "three_column" } | null {
  const unshown = unshownBlocks(slide).find((u) => u.reason === "no_columns");
  const block = unshown ? slide.blocks[unshown.index] : undefined;
  if (!unshown || block?.kind !== "columns") return null;
  return { index: unshown.index, layout: (block.columns ?? []).length >= 3 ? "three_column" : "two_column" };
}
