// The editor page's callbacks for its memoised children: each has a stable identity and calls the slides
// store when it runs; those that change the slide list also clear the block selection.
import type { Slide, SlideBlock, SlideDeck } from "../../../api/types";
import type { ExportFormat } from "../../../lib/slides/export_formats";
import { useSlidesStore } from "../../../stores/slides";
import { useLatest } from "./use_settled_deck";

export interface EditorPage {
  navigate: (to: string) => void;
  selectBlock: (index: number | null) => void;
  present: () => void;
  exportDeck: (deck: SlideDeck, format: ExportFormat) => unknown;
}

export function useEditorActions(page: EditorPage) {
  const get = useSlidesStore.getState;
  const clearingBlock =
    <A extends unknown[]>(fn: (...args: A) => unknown) =>
    (...args: A) => {
      fn(...args);
      page.selectBlock(null);
    };
  return {
    onBack: useLatest(() => page.navigate("/slides")),
    onTitle: useLatest((title: string) =>
      get().patchDeck((d) => {
        d.title = title;
      }),
    ),
    onUndo: useLatest(() => get().undo()),
    onRedo: useLatest(() => get().redo()),
    onSave: useLatest(() => void get().saveDeck()),
    onPresent: useLatest(() => page.present()),
    onExport: useLatest((format: ExportFormat) => {
      const deck = get().active?.deck;
      if (deck) void page.exportDeck(deck, format);
    }),
    onSelectSlide: useLatest(clearingBlock((sid: string) => get().selectSlide(sid))),
    onReorder: useLatest((ids: string[]) => get().reorderSlides(ids)),
    onAddSlide: useLatest(clearingBlock(() => get().addSlide(get().active?.selectedSlideId ?? null, "title_and_content"))),
    onDuplicate: useLatest(clearingBlock((sid: string) => get().duplicateSlide(sid))),
    onDelete: useLatest(clearingBlock((sid: string) => get().removeSlide(sid))),
    onPatchBlock: useLatest((index: number, block: SlideBlock, typing?: string) => get().patchSelectedBlock(index, block, typing)),
    onPatchDeck: useLatest((edit: (draft: SlideDeck) => void) => get().patchDeck(edit)),
    onPatchSlide: useLatest((sid: string, edit: (draft: Slide) => void, typing?: string) =>
      get().patchSlide(sid, edit, typing ? { typing: `${sid}:${typing}` } : undefined),
    ),
    onAddBlock: useLatest((sid: string, block: SlideBlock) =>
      get().patchSlide(sid, (sl) => {
        sl.blocks.push(block);
      }),
    ),
    onRemoveBlock: useLatest(
      clearingBlock((sid: string, index: number) =>
        get().patchSlide(sid, (sl) => {
          sl.blocks.splice(index, 1);
        }),
      ),
    ),
    onChangeLayout: useLatest((sid: string, layout: Slide["layout"]) =>
      get().patchSlide(sid, (sl) => {
        sl.layout = layout;
      }),
    ),
    onRegenerate: useLatest((sid: string, hint?: string) => get().regenerateSlide(sid, hint)),
    onCacheSvg: useLatest((sid: string, svg: string) => get().cacheDiagramSvg(sid, svg)),
  };
}
