// A note under the canvas for the blocks a slide keeps but its layout has no room for. The slide list, the
// presenter and the exports leave those blocks out without a word, so the editor names each one and why,
// and offers the way out: for columns on a layout without columns the layout that shows them, for any
// block its removal.
import { Columns3, EyeOff } from "lucide-react";
import type { Slide, SlideLayout } from "../../../api/types";
import { Button } from "../../../components/button";
import { unshownBlocks, unshownColumns, type UnshownBlock } from "../../../lib/slides/geometry";
import { BLOCK_PALETTE, LAYOUT_LABELS } from "../../../lib/slides/model";

const layoutLabel = (layout: SlideLayout) => LAYOUT_LABELS.find((l) => l.layout === layout)?.label ?? layout;
const blockLabel = (kind: string) => BLOCK_PALETTE.find((b) => b.kind === kind)?.label ?? kind;

export interface UnshownBlocksNoteProps {
  slide: Slide;
  onChangeLayout: (slideId: string, layout: SlideLayout) => void;
  onRemoveBlock: (slideId: string, index: number) => void;
}

/** Why `unshown` is left out, as the rest of a sentence that starts with the block's name. */
export function unshownReasonText(slide: Pick<Slide, "layout" | "blocks">, unshown: UnshownBlock): string {
  const layout = `the “${layoutLabel(slide.layout)}” layout`;
  switch (unshown.reason) {
    case "no_region":
      return `${layout} has no place for it`;
    case "extra_columns":
      return "only the slide's first columns block is shown";
    case "no_columns":
      return `${layout} can't show columns`;
    case "region_taken": {
      const holder = unshown.by === undefined ? undefined : slide.blocks[unshown.by];
      if (holder?.kind === "columns") return `on ${layout} its place is taken by the columns`;
      return `on ${layout} its place is taken by the “${blockLabel(holder?.kind ?? "")}” block above it`;
    }
  }
}

const NOTE_CLASS =
  "flex flex-wrap items-center gap-x-3 gap-y-1 border-t bg-amber-500/10 px-3 py-1.5 text-xs text-amber-800 dark:text-amber-300";

export function UnshownBlocksNote({ slide, onChangeLayout, onRemoveBlock }: UnshownBlocksNoteProps) {
  // A slide being regenerated is replaced as a whole; its blocks are not the user's to mend yet.
  if (slide.status?.status === "pending") return null;
  const columns = unshownColumns(slide);
  const others = unshownBlocks(slide).filter((u) => u.reason !== "no_columns");
  if (!columns && others.length === 0) return null;
  return (
    <div data-testid="unshown-blocks" role="status">
      {columns && (
        <div data-testid="unshown-columns" className={NOTE_CLASS}>
          <span className="flex min-w-0 flex-1 items-center gap-1.5">
            <Columns3 className="h-3.5 w-3.5 shrink-0" />
            This slide holds a columns block that the “{layoutLabel(slide.layout)}” layout can't show. It shows on the “
            {layoutLabel(columns.layout)}” layout.
          </span>
          <span className="flex gap-1">
            <Button size="sm" variant="outline" onClick={() => onChangeLayout(slide.id, columns.layout)}>
              Switch to {layoutLabel(columns.layout)}
            </Button>
            <Button size="sm" variant="ghost" onClick={() => onRemoveBlock(slide.id, columns.index)}>
              Remove columns block
            </Button>
          </span>
        </div>
      )}
      {others.map((u) => (
        <div key={u.index} data-testid="unshown-block" data-block-index={u.index} className={NOTE_CLASS}>
          <span className="flex min-w-0 flex-1 items-center gap-1.5">
            <EyeOff className="h-3.5 w-3.5 shrink-0" />
            The “{blockLabel(u.kind)}” block (block {u.index + 1}) isn't shown: {unshownReasonText(slide, u)}. It stays in the slide but
            is left out of the presenter and the exports.
          </span>
          <Button size="sm" variant="ghost" onClick={() => onRemoveBlock(slide.id, u.index)}>
            Remove {blockLabel(u.kind).toLowerCase()} block
          </Button>
        </div>
      ))}
    </div>
  );
}
