// SlideCanvas: the selected slide at the largest size that fits, drawn by the renderer, with an in-place
// editor over the first block of every region the renderer draws. The first columns block is edited over
// the union of the column regions, where the renderer draws its columns.
import { type CSSProperties, memo, useMemo } from "react";
import type { Slide, SlideBlock, SlideDeck, Theme } from "../../../api/types";
import {
  aspectDimensions,
  columnRegions,
  fittedSlideStyle,
  type LayoutRect,
  placeBlocks,
  regionRect,
} from "../../../lib/slides/geometry";
import { themeCssVariables } from "../../../lib/slides/theme_vars";
import { SlideRenderer } from "../renderer/slide_renderer";
import { useFitScale } from "../use_fit_scale";
import { BlockEditor } from "./block_editors";

export interface SlideCanvasProps {
  deck: Pick<SlideDeck, "aspect_ratio">;
  slide: Slide;
  theme: Theme;
  index: number;
  total: number;
  selectedBlock: number | null;
  onSelectBlock: (index: number | null) => void;
  onPatchBlock: (index: number, block: SlideBlock, typing?: string) => void;
  interactive?: boolean;
}

const MARGIN_PX = 32;

function union(rects: LayoutRect[]): LayoutRect {
  const x0 = Math.min(...rects.map((r) => r.xPct));
  const y0 = Math.min(...rects.map((r) => r.yPct));
  const x1 = Math.max(...rects.map((r) => r.xPct + r.wPct));
  const y1 = Math.max(...rects.map((r) => r.yPct + r.hPct));
  return { xPct: x0, yPct: y0, wPct: x1 - x0, hPct: y1 - y0 };
}

interface Overlay {
  index: number;
  block: SlideBlock;
  rect: LayoutRect;
  key: string;
}

/** The editors to lay over a slide: one per drawn region, and one over the columns. */
export function editorOverlays(slide: Pick<Slide, "layout" | "blocks">): Overlay[] {
  const { placed, columns } = placeBlocks(slide);
  const out: Overlay[] = [];
  // No region holds two things, so the editors never lie over one another.
  for (const [region, { block, index }] of placed) {
    out.push({ index, block, rect: regionRect(slide.layout, region)!, key: `r-${region}` });
  }
  if (columns.size > 0) {
    const index = slide.blocks.findIndex((b) => b.kind === "columns");
    const rects = columnRegions(slide.layout)
      .map((r) => regionRect(slide.layout, r))
      .filter((r): r is LayoutRect => r !== null);
    if (index >= 0 && rects.length > 0) out.push({ index, block: slide.blocks[index], rect: union(rects), key: "columns" });
  }
  return out.sort((a, b) => a.index - b.index);
}

interface OverlayEditorProps {
  index: number;
  block: SlideBlock;
  rect: LayoutRect;
  selected: boolean;
  theme: Theme;
  onSelectBlock: (index: number | null) => void;
  onPatchBlock: (index: number, block: SlideBlock, typing?: string) => void;
}

/** Whether an editor draws the same: the store keeps the objects of the blocks an edit did not touch. */
function sameOverlay(a: OverlayEditorProps, b: OverlayEditorProps): boolean {
  return (
    a.index === b.index &&
    a.block === b.block &&
    a.selected === b.selected &&
    a.theme === b.theme &&
    a.onSelectBlock === b.onSelectBlock &&
    a.onPatchBlock === b.onPatchBlock &&
    a.rect.xPct === b.rect.xPct &&
    a.rect.yPct === b.rect.yPct &&
    a.rect.wPct === b.rect.wPct &&
    a.rect.hPct === b.rect.hPct
  );
}

const OverlayEditor = memo(function OverlayEditor({ index, block, rect, selected, theme, onSelectBlock, onPatchBlock }: OverlayEditorProps) {
  return (
    <div
      data-block-editor={block.kind}
      // The slide shows as drawn; an editor comes to the front under the pointer, with the focus or while
      // its block is selected.
      className={selected ? "" : "opacity-0 hover:opacity-100 focus-within:opacity-100"}
      style={{
        position: "absolute",
        left: `${rect.xPct}%`,
        top: `${rect.yPct}%`,
        width: `${rect.wPct}%`,
        height: `${rect.hPct}%`,
        pointerEvents: "auto",
        background: block.kind === "spacer" ? undefined : "var(--slide-bg)",
        zIndex: selected ? 2 : 1,
      }}
    >
      <BlockEditor
        block={block}
        selected={selected}
        theme={theme}
        onSelect={() => onSelectBlock(index)}
        onPatch={(next, typing) => onPatchBlock(index, next, typing)}
      />
    </div>
  );
}, sameOverlay);

/** Memoised: the page draws again for the slide list and the validation bar after a keystroke, which leave
 * the canvas as it is. */
export const SlideCanvas = memo(function SlideCanvas({
  deck,
  slide,
  theme,
  index,
  total,
  selectedBlock,
  onSelectBlock,
  onPatchBlock,
  interactive = true,
}: SlideCanvasProps) {
  const dims = aspectDimensions(deck.aspect_ratio);
  const [box, scale] = useFitScale(dims, MARGIN_PX);

  const vars = useMemo(() => themeCssVariables(theme) as CSSProperties, [theme]);
  const overlays = useMemo(
    () => (interactive && slide.status?.status === "ok" ? editorOverlays(slide) : []),
    [interactive, slide],
  );

  return (
    <div
      ref={box}
      data-testid="slide-canvas-area"
      className="relative h-full w-full overflow-hidden bg-muted/40"
      onPointerDown={() => onSelectBlock(null)}
    >
      <div
        style={fittedSlideStyle(dims, scale)}
        className="shadow-2xl"
        onPointerDown={(e) => e.stopPropagation()}
      >
        <SlideRenderer deck={deck} slide={slide} theme={theme} index={index} total={total} domId={`slide-canvas-${slide.id}`} editing />
        {overlays.length > 0 && (
          <div
            style={{ ...vars, ["--editor-ui-zoom" as string]: String(1 / scale), position: "absolute", inset: 0, pointerEvents: "none" }}
          >
            {overlays.map((o) => (
              <OverlayEditor
                key={`${slide.id}-${o.key}`}
                index={o.index}
                block={o.block}
                rect={o.rect}
                selected={selectedBlock === o.index}
                theme={theme}
                onSelectBlock={onSelectBlock}
                onPatchBlock={onPatchBlock}
              />
            ))}
          </div>
        )}
      </div>
      <div className="sr-only" aria-live="polite">
        Slide {index} of {total} selected
      </div>
    </div>
  );
});
