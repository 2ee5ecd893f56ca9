// A note under the canvas for a slide that keeps a columns block its layout cannot show. The slide list,
// the presenter and the exports leave those columns out without a word, so the editor names the layout that
// shows them and offers to switch to it or to remove the block.
import { Columns3 } from "lucide-react";
import type { Slide, SlideLayout } from "../../../api/types";
import { Button } from "../../../components/button";
import { unshownColumns } from "../../../lib/slides/geometry";
import { LAYOUT_LABELS } from "../../../lib/slides/model";

const layoutLabel = (layout: SlideLayout) => LAYOUT_LABELS.find((l) => l.layout === layout)?.label ?? layout;

export interface UnshownColumnsNoteProps {
  slide: Slide;
  onChangeLayout: (slideId: string, layout: SlideLayout) => void;
  onRemoveBlock: (slideId: string, index: number) => void;
}

export function UnshownColumnsNote({ slide, onChangeLayout, onRemoveBlock }: UnshownColumnsNoteProps) {
  const unshown = unshownColumns(slide);
  // A slide being regenerated is replaced as a whole; its blocks are not the user's to mend yet.
  if (!unshown || slide.status?.status === "pending") return null;
  const target = layoutLabel(unshown.layout);
  return (
    <div
      data-testid="unshown-columns"
      role="status"
      className="flex flex-wrap items-center gap-x-3 gap-y-1 border-t bg-amber-500/10 px-3 py-1.5 text-xs text-amber-800 dark:text-amber-300"
    >
      <span className="flex min-w-0 flex-1 items-center gap-1.5">
        <Columns3 className="h-3.5 w-3.5 shrink-0" />
        This slide holds a columns block that the “{layoutLabel(slide.layout)}” layout can't show. It shows on the “{target}” layout.
      </span>
      <span className="flex gap-1">
        <Button size="sm" variant="outline" onClick={() => onChangeLayout(slide.id, unshown.layout)}>
          Switch to {target}
        </Button>
        <Button size="sm" variant="ghost" onClick={() => onRemoveBlock(slide.id, unshown.index)}>
          Remove columns block
        </Button>
      </span>
    </div>
  );
}
