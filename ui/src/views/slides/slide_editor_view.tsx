// SlideEditorView (/slides/:id): opens one deck of the slides store for editing, with the slide list, the
// editing canvas, the inspector, the presenter and the export menu. The store opens, saves and regenerates;
// the page lays out, validates what it shows and maps the window-wide shortcuts.
import { Loader2 } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useNavigate, useParams } from "react-router";
import type { Slide, Theme } from "../../api/types";
import { collectDeckIssues } from "../../lib/slides/validation";
import { useLocalFlag } from "../../stores/local_flags";
import { useSlidesStore } from "../../stores/slides";
import { useStoreNotifier } from "../chat/use_store_notifier";
import { InflightBanner, InspectorColumn, SlideListColumn, ValidationBar } from "./editor/editor_columns";
import { EditorToolbar } from "./editor/editor_toolbar";
import { SlideCanvas } from "./editor/slide_canvas";
import { SlideInspector } from "./editor/slide_side_panel";
import { ThumbnailRail } from "./editor/thumbnail_rail";
import { UnshownBlocksNote } from "./editor/unshown_blocks_note";
import { useEditorActions } from "./editor/use_editor_actions";
import { useSettledDeck } from "./editor/use_settled_deck";
import { useDeckExport } from "./export/export_deck";
import { EditorFaultBoundary, PresenterFaultBoundary } from "./editor_fault";
import { PresenterView } from "./presenter_view";

export { SETTLE_MS } from "./editor/use_settled_deck";

/** Undo, redo and save with Ctrl or Cmd, window-wide, also while a text field has focus. */
function useEditorShortcuts() {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      const s = useSlidesStore.getState();
      if (e.key === "z" && !e.shiftKey) {
        e.preventDefault();
        s.undo();
      } else if ((e.shiftKey && (e.key === "Z" || e.key === "z")) || e.key === "y") {
        e.preventDefault();
        s.redo();
      } else if (e.key === "s") {
        e.preventDefault();
        void s.saveDeck();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
}

export function SlideEditorView() {
  useStoreNotifier();
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const active = useSlidesStore((s) => s.active);
  const undoSize = useSlidesStore((s) => s.undoStack.length);
  const redoSize = useSlidesStore((s) => s.redoStack.length);
  const saving = useSlidesStore((s) => s.saving);
  const historyRevision = useSlidesStore((s) => s.historyRevision);
  const inflight = useSlidesStore((s) => Object.values(s.inflight).find((e) => e.deck_id === active?.deck.id) ?? null);
  const [loading, setLoading] = useState(true);
  const [themes, setThemes] = useState<Theme[]>([]);
  const { exporting, exportDeck } = useDeckExport(themes);
  const [presenting, setPresenting] = useState(false);
  const [selectedBlock, setSelectedBlock] = useState<number | null>(null);
  const [thumbsCollapsed, setThumbsCollapsed] = useLocalFlag("slides.editor.thumbsCollapsed");
  const [inspectorCollapsed, setInspectorCollapsed] = useLocalFlag("slides.editor.inspectorCollapsed");
  useEditorShortcuts();

  useEffect(() => {
    let live = true;
    setLoading(true);
    void useSlidesStore
      .getState()
      .openDeck(id, () => live)
      .then((list) => {
        if (!live) return;
        if (list === null) {
          navigate("/slides");
          return;
        }
        setThemes(list);
        setSelectedBlock(null);
        setLoading(false);
      });
    return () => {
      live = false;
    };
  }, [id, navigate]);

  useEffect(() => () => useSlidesStore.getState().closeActive(), []);
  // A save or a restore puts a new deck in place: no block of the old one stays selected.
  useEffect(() => setSelectedBlock(null), [historyRevision]);

  const deck = active && active.deck.id === id ? active.deck : null;
  // What a keystroke does not show at once (the validation bar, the slide list) follows the deck when it
  // rests. Saving checks the deck as it is.
  const lagging = useSettledDeck(deck);
  const issues = useMemo(() => (lagging ? collectDeckIssues(lagging) : []), [lagging]);
  const hasErrors = issues.some((i) => i.severity === "error");

  const actions = useEditorActions({ navigate, selectBlock: setSelectedBlock, present: () => setPresenting(true), exportDeck });

  if (loading || !active || !deck) {
    return (
      <div className="flex h-full flex-1 items-center justify-center gap-1 text-sm text-muted-foreground">
        <Loader2 className="h-4 w-4 animate-spin" /> Loading deck…
      </div>
    );
  }
  const theme = themes.find((t) => t.id === deck.theme_id) ?? themes[0];
  const selectedAt = deck.slides.findIndex((s) => s.id === active.selectedSlideId);
  const selected: Slide | undefined = selectedAt >= 0 ? deck.slides[selectedAt] : undefined;
  const n = deck.slides.length;
  // The slide list draws the deck as the deferred render has it (the same deck object while typing), but
  // never another deck's slides.
  const railDeck = lagging && lagging.id === deck.id ? lagging : deck;

  return (
    <div className="flex h-full min-h-0 flex-1 flex-col">
      <EditorToolbar
        title={deck.title}
        dirty={active.dirty}
        draft={deck.draft}
        canUndo={undoSize > 0}
        canRedo={redoSize > 0}
        saving={saving}
        hasErrors={hasErrors}
        canPresent={!!theme && n > 0}
        exporting={exporting}
        onBack={actions.onBack}
        onTitle={actions.onTitle}
        onUndo={actions.onUndo}
        onRedo={actions.onRedo}
        onSave={actions.onSave}
        onPresent={actions.onPresent}
        onExport={actions.onExport}
      />
      {inflight && <InflightBanner inflight={inflight} />}
      <EditorFaultBoundary deck={deck}>
      <div
        className="grid min-h-0 flex-1 transition-[grid-template-columns] duration-200"
        style={{ gridTemplateColumns: `${thumbsCollapsed ? 44 : 210}px minmax(0, 1fr) ${inspectorCollapsed ? 44 : 300}px` }}
      >
        <SlideListColumn collapsed={thumbsCollapsed} onCollapsed={setThumbsCollapsed} count={n}>
          {theme && (
            <ThumbnailRail
              deck={railDeck}
              theme={theme}
              selectedId={active.selectedSlideId}
              onSelect={actions.onSelectSlide}
              onReorder={actions.onReorder}
              onAdd={actions.onAddSlide}
              onDuplicate={actions.onDuplicate}
              onDelete={actions.onDelete}
            />
          )}
        </SlideListColumn>
        <main className="flex min-h-0 min-w-0 flex-col">
          <div className="min-h-0 flex-1">
            {selected && theme ? (
              <SlideCanvas
                deck={deck}
                slide={selected}
                theme={theme}
                index={selectedAt + 1}
                total={n}
                selectedBlock={selectedBlock}
                onSelectBlock={setSelectedBlock}
                onPatchBlock={actions.onPatchBlock}
              />
            ) : (
              <p className="p-6 text-sm text-muted-foreground">No slide selected.</p>
            )}
          </div>
          {selected && <UnshownBlocksNote slide={selected} onChangeLayout={actions.onChangeLayout} onRemoveBlock={actions.onRemoveBlock} />}
          <ValidationBar issues={issues} />
        </main>
        <InspectorColumn collapsed={inspectorCollapsed} onCollapsed={setInspectorCollapsed}>
          <SlideInspector
            deck={deck}
            themes={themes}
            slide={selected ?? null}
            workspaceId={deck.workspace_id}
            historyRefresh={historyRevision}
            onPatchDeck={actions.onPatchDeck}
            onPatchSlide={actions.onPatchSlide}
            onAddBlock={actions.onAddBlock}
            onChangeLayout={actions.onChangeLayout}
            onRegenerate={actions.onRegenerate}
            onCacheSvg={actions.onCacheSvg}
          />
        </InspectorColumn>
      </div>
      </EditorFaultBoundary>
      {presenting && theme && (
        <PresenterFaultBoundary onClose={() => setPresenting(false)}>
          <PresenterView deck={deck} theme={theme} startIndex={Math.max(0, selectedAt)} onClose={() => setPresenting(false)} />
        </PresenterFaultBoundary>
      )}
    </div>
  );
}
