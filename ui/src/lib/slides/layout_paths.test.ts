// Every way the editor changes what a slide holds or how it is laid out, tried on every layout: whatever the
// path, no region of the slide is given to two things, and what is not drawn is exactly what the editor's
// note names.
import { describe, expect, it } from "vitest";
import type { Slide, SlideBlock, SlideLayout } from "../../api/types";
import { placeBlocks, regionRect, unshownBlocks, unshownColumns, type Region } from "./geometry";
import { BLOCK_PALETTE, createBlock, createSlide, LAYOUT_LABELS } from "./model";

const LAYOUTS = LAYOUT_LABELS.map((l) => l.layout);
const KINDS = BLOCK_PALETTE.map((b) => b.kind);

/** Every region a slide's drawing uses, one entry per use. */
function usedRegions(slide: Pick<Slide, "layout" | "blocks">): Region[] {
  const { placed, columns } = placeBlocks(slide);
  return [...placed.keys(), ...columns.keys()];
}

function expectClean(slide: Pick<Slide, "layout" | "blocks">): void {
  const used = usedRegions(slide);
  expect(new Set(used).size, `${slide.layout}: ${slide.blocks.map((b) => b.kind).join(", ")}`).toBe(used.length);
  for (const region of used) expect(regionRect(slide.layout, region)).not.toBeNull();
  // Every block is either drawn or named by the note.
  const { placed, columns } = placeBlocks(slide);
  const drawn = new Set([...placed.values()].map((p) => p.index));
  if (columns.size > 0) drawn.add(slide.blocks.findIndex((b) => b.kind === "columns"));
  const named = new Set(unshownBlocks(slide).map((u) => u.index));
  slide.blocks.forEach((block, index) => {
    const emptyColumns = block.kind === "columns" && (block.columns ?? []).length === 0;
    expect(drawn.has(index) || named.has(index) || emptyColumns, `${slide.layout}: block ${index} (${block.kind})`).toBe(true);
    expect(drawn.has(index) && named.has(index)).toBe(false);
  });
}

/** The slides the editor can make in one or two steps: a new slide of each layout, with each block of the
 * "Add block" list added (and a second one of the same kind), then its layout changed to every layout, and
 * the note's own layout switch where it offers one. */
function* editorSlides(): Generator<Pick<Slide, "layout" | "blocks">> {
  for (const start of LAYOUTS) {
    const base = createSlide(start);
    yield base;
    for (const kind of KINDS) {
      const added: SlideBlock[] = [...base.blocks, createBlock(kind)];
      const twice: SlideBlock[] = [...added, createBlock(kind)];
      for (const blocks of [added, twice]) {
        yield { layout: start, blocks };
        for (const layout of LAYOUTS) yield { layout, blocks };
        const switched = unshownColumns({ layout: start, blocks });
        if (switched) yield { layout: switched.layout, blocks };
      }
    }
  }
}

describe("the editor's layout paths", () => {
  it("never give one region to two blocks, and name every block that is not drawn", () => {
    let count = 0;
    for (const slide of editorSlides()) {
      expectClean(slide);
      count++;
    }
    expect(count).toBeGreaterThan(1000);
  });

  it("the note's switch on a title + content slide with bullets draws the columns and names the bullets", () => {
    const slide = createSlide("title_and_content");
    const blocks = [...slide.blocks, createBlock("columns")];
    const switched = unshownColumns({ layout: slide.layout, blocks });
    expect(switched?.layout).toBe<SlideLayout>("two_column");
    const after = { layout: switched!.layout, blocks };
    const { placed, columns } = placeBlocks(after);
    expect([...placed.keys()]).toEqual(["title"]);
    expect([...columns.keys()]).toEqual(["left", "right"]);
    expect(unshownBlocks(after)).toEqual([{ index: 1, kind: "bullets", reason: "region_taken", by: 2 }]);
  });
});
