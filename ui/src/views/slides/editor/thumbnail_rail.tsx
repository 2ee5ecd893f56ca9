// ThumbnailRail: the deck's slides as a sortable list (pointer drags start after 4 px, keyboard drags use
// the sortable keyboard coordinates), with add, duplicate and delete.
import {
  closestCenter,
  DndContext,
  type DragEndEvent,
  KeyboardSensor,
  PointerSensor,
  useSensor,
  useSensors,
} from "@dnd-kit/core";
import {
  arrayMove,
  SortableContext,
  sortableKeyboardCoordinates,
  useSortable,
  verticalListSortingStrategy,
} from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { Copy, GripVertical, Plus, Trash2 } from "lucide-react";
import { memo, useMemo } from "react";
import type { Slide, SlideDeck, Theme } from "../../../api/types";
import { Button } from "../../../components/button";
import { cn } from "../../../components/cn";
import { SlideThumbnail } from "../renderer/slide_thumbnail";

export interface ThumbnailRailProps {
  deck: SlideDeck;
  theme: Theme;
  selectedId: string | null;
  onSelect: (id: string) => void;
  onReorder: (ids: string[]) => void;
  onAdd: () => void;
  onDuplicate: (id: string) => void;
  onDelete: (id: string) => void;
}

/** The id order after moving `active` to the place of `over`; null when nothing moves. */
export function reorderedIds(ids: string[], active: string, over: string | null): string[] | null {
  if (over === null || active === over) return null;
  const from = ids.indexOf(active);
  const to = ids.indexOf(over);
  if (from < 0 || to < 0) return null;
  return arrayMove(ids, from, to);
}

// The same element objects on every draw: an item drawn again for a change of the sortable list's state
// leaves its icons alone.
const GRIP_ICON = <GripVertical className="h-4 w-4" />;
const COPY_ICON = <Copy className="h-3 w-3" />;
const TRASH_ICON = <Trash2 className="h-3 w-3" />;

interface ThumbnailItemProps {
  slide: Slide;
  deck: Pick<SlideDeck, "aspect_ratio">;
  theme: Theme;
  n: number;
  total: number;
  selected: boolean;
  onSelect: (id: string) => void;
  onDuplicate: (id: string) => void;
  onDelete: (id: string) => void;
}

/** Whether an item draws the same: an edit makes a new deck, but the other slides keep their objects. */
function sameItem(a: ThumbnailItemProps, b: ThumbnailItemProps): boolean {
  return (
    a.slide === b.slide &&
    a.deck.aspect_ratio === b.deck.aspect_ratio &&
    a.theme === b.theme &&
    a.n === b.n &&
    a.total === b.total &&
    a.selected === b.selected &&
    a.onSelect === b.onSelect &&
    a.onDuplicate === b.onDuplicate &&
    a.onDelete === b.onDelete
  );
}

const ThumbnailItem = memo(function ThumbnailItem({
  slide,
  deck,
  theme,
  n,
  total,
  selected,
  onSelect,
  onDuplicate,
  onDelete,
}: ThumbnailItemProps) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({
    id: slide.id,
  });
  const status = slide.status?.status;
  return (
    <li
      ref={setNodeRef}
      data-testid="thumbnail-item"
      style={{ transform: CSS.Transform.toString(transform), transition, opacity: isDragging ? 0.5 : 1 }}
      className={cn("group relative flex gap-1 rounded-md border bg-card p-1", selected && "border-primary ring-1 ring-primary")}
    >
      <button
        ref={setActivatorNodeRef}
        type="button"
        aria-label={`Drag slide ${n}`}
        className="cursor-grab touch-none self-center rounded text-muted-foreground hover:bg-accent"
        {...attributes}
        {...listeners}
      >
        {GRIP_ICON}
      </button>
      <button
        type="button"
        data-testid="thumbnail-select"
        aria-current={selected}
        onClick={() => onSelect(slide.id)}
        className="min-w-0 flex-1 text-left"
      >
        <SlideThumbnail slide={slide} deck={deck} theme={theme} />
        <div className="mt-1 text-[10px] text-muted-foreground">
          {n}/{total}
          {status === "pending" && <span className="ml-1 text-amber-600">…</span>}
          {status === "error" && <span className="ml-1 text-red-600">err</span>}
        </div>
      </button>
      <div className={cn("absolute right-1.5 top-1.5 hidden gap-0.5 group-hover:flex", selected && "flex")}>
        <button
          type="button"
          title="Duplicate slide"
          aria-label="Duplicate slide"
          className="rounded bg-background/90 p-1 shadow hover:bg-accent"
          onClick={(e) => {
            e.stopPropagation();
            onDuplicate(slide.id);
          }}
        >
          {COPY_ICON}
        </button>
        <button
          type="button"
          title="Delete slide"
          aria-label="Delete slide"
          className="rounded bg-background/90 p-1 text-red-600 shadow hover:bg-accent"
          onClick={(e) => {
            e.stopPropagation();
            onDelete(slide.id);
          }}
        >
          {TRASH_ICON}
        </button>
      </div>
    </li>
  );
}, sameItem);

/** Memoised with stable callbacks, the rail draws again when the deck or the selection changes, and then
 * only the items whose slide, place or selection changed. */
export const ThumbnailRail = memo(function ThumbnailRail({
  deck,
  theme,
  selectedId,
  onSelect,
  onReorder,
  onAdd,
  onDuplicate,
  onDelete,
}: ThumbnailRailProps) {
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 4 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  // The same id list keeps the sortable context (and so every item) as it was when only content changed.
  const idKey = JSON.stringify(deck.slides.map((s) => s.id));
  const ids = useMemo(() => JSON.parse(idKey) as string[], [idKey]);
  const onDragEnd = (e: DragEndEvent) => {
    const next = reorderedIds(ids, String(e.active.id), e.over ? String(e.over.id) : null);
    if (next) onReorder(next);
  };
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="min-h-0 flex-1 overflow-y-auto px-2 pb-2" data-testid="slide-rail">
        <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
          <SortableContext items={ids} strategy={verticalListSortingStrategy}>
            <ol className="flex flex-col gap-2">
              {deck.slides.map((slide, i) => (
                <ThumbnailItem
                  key={slide.id}
                  slide={slide}
                  deck={deck}
                  theme={theme}
                  n={i + 1}
                  total={deck.slides.length}
                  selected={slide.id === selectedId}
                  onSelect={onSelect}
                  onDuplicate={onDuplicate}
                  onDelete={onDelete}
                />
              ))}
            </ol>
          </SortableContext>
        </DndContext>
      </div>
      <div className="border-t p-2">
        <Button size="sm" variant="outline" className="w-full" title="Add a new slide after the current one" onClick={onAdd}>
          <Plus /> Add slide
        </Button>
      </div>
    </div>
  );
});
