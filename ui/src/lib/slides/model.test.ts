// The slide model factory: starter blocks per layout, block defaults, ids.
import { describe, expect, it } from "vitest";
import type { SlideLayout } from "../../api/types";
import { BLOCK_PALETTE, createBlock, createSlide, LAYOUT_LABELS, newSlideId } from "./model";

describe("slide model factory", () => {
  it.each<[SlideLayout, string[]]>([
    ["title_slide", ["title", "subtitle"]],
    ["section_header", ["title", "subtitle"]],
    ["title_and_content", ["title", "bullets"]],
    ["two_column", ["title", "columns"]],
    ["three_column", ["title", "columns"]],
    ["quote_slide", ["quote"]],
    ["stats_highlight", ["title", "stats"]],
    ["diagram_focus", ["title"]],
    ["image_right", ["title", "paragraph", "image"]],
    ["image_full", ["title", "subtitle", "image"]],
    ["comparison_table", ["title", "table"]],
    ["closing", ["title", "bullets"]],
  ])("createSlide(%s) starts with %j", (layout, kinds) => {
    const s = createSlide(layout);
    expect(s.blocks.map((b) => b.kind)).toEqual(kinds);
    expect(s).toMatchObject({ index: 0, layout, speaker_notes: "", citations: [], status: { status: "ok" } });
  });

  it("columns have two columns, three on three_column; blocks have the listed defaults", () => {
    expect(createSlide("three_column").blocks[1]).toMatchObject({ columns: [{}, {}, { heading: null }] });
    expect(createBlock("columns").columns).toHaveLength(2);
    expect(createBlock("stats").items).toEqual(Array(3).fill({ value: "0", label: "Metric", trend: null }));
    expect(createBlock("table")).toEqual({ kind: "table", headers: ["Column 1", "Column 2"], rows: [["", ""], ["", ""]] });
    expect(createBlock("image").src).toEqual({ type: "ai_suggestion", query: "" });
    expect(createBlock("spacer").height_pct).toBe(8);
    expect(createSlide().layout).toBe("title_and_content");
  });

  it("ids are s_ and 12 URL-safe characters, and differ", () => {
    const ids = new Set(Array.from({ length: 200 }, newSlideId));
    expect(ids.size).toBe(200);
    for (const id of ids) expect(id).toMatch(/^s_[A-Za-z0-9_-]{12}$/);
  });

  it("labels come in the editor's order", () => {
    expect(LAYOUT_LABELS.map((l) => l.label)).toEqual([
      "Title slide", "Section header", "Title + content", "Two columns", "Three columns", "Quote",
      "Stats highlight", "Diagram focus", "Image right", "Image full", "Comparison table", "Closing",
    ]);
    expect(BLOCK_PALETTE.map((b) => b.kind)).toEqual([
      "title", "subtitle", "paragraph", "bullets", "columns", "stats", "quote", "table", "code", "image",
      "callout", "spacer",
    ]);
  });
});
