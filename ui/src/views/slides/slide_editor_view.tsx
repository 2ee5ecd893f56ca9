// SlideEditorView (/slides/:id): opens one deck of the slides store for editing, with the slide list, the
// editing canvas, the inspector, the presenter and the export menu; validation of the whole deck, saving,
// window-wide shortcuts and slide regeneration.
import {
  ArrowLeft,
  ChevronDown,
  Download,
  Layers,
  Loader2,
  PanelLeftClose,
  PanelLeftOpen,
  PanelRightClose,
  PanelRightOpen,
  Play,
  Redo2,
  Save,
  Undo2,
} from "lucide-react";
import { Fragment, memo, startTransition, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate, useParams } from "react-router";
import { errorText } from "../../api/errors";
import { events } from "../../api/events";
import { slidesApi } from "../../api/slides";
import type { Slide, SlideBlock, SlideDeck, SlideStatus, Theme } from "../../api/types";
import { Badge } from "../../components/badge";
import { Button } from "../../components/button";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "../../components/dropdown_menu";
import { useToast } from "../../components/toast";
import { collectDeckIssues, type DeckIssue } from "../../lib/slides/validation";
import { installSlidesSubscriptions, useSlidesStore } from "../../stores/slides";
import { useStoreNotifier } from "../chat/use_store_notifier";
import { SlideCanvas } from "./editor/slide_canvas";
import { SlideInspector } from "./editor/slide_inspector";
import { ThumbnailRail } from "./editor/thumbnail_rail";
import { EXPORT_FORMATS, useDeckExport } from "./export/export_deck";
import { PresenterView } from "./presenter_view";

export const THUMBS_COLLAPSED_KEY = "slides.editor.thumbsCollapsed";
export const INSPECTOR_COLLAPSED_KEY = "slides.editor.inspectorCollapsed";

/** The workspace whose loaded deck list holds the deck, or null. */
export function workspaceOfDeck(byWorkspace: Record<string, { id: string }[]>, deckId: string): string | null {
  for (const [ws, list] of Object.entries(byWorkspace)) if (list.some((d) => d.id === deckId)) return ws;
  return null;
}

function readFlag(key: string): boolean {
  try {
    return window.localStorage.getItem(key) === "1";
  } catch {
    return false;
  }
}

function writeFlag(key: string, on: boolean) {
  try {
    window.localStorage.setItem(key, on ? "1" : "0");
  } catch {
    // A window without storage keeps the choice for this page only.
  }
}

function useStoredFlag(key: string): [boolean, (on: boolean) => void] {
  const [on, setOn] = useState(() => readFlag(key));
  const set = useCallback(
    (next: boolean) => {
      setOn(next);
      writeFlag(key, next);
    },
    [key],
  );
  return [on, set];
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export function ValidationBar({ issues }: { issues: DeckIssue[] }) {
  const errors = issues.filter((i) => i.severity === "error");
  const warnings = issues.filter((i) => i.severity === "warn");
  if (issues.length === 0) return null;
  return (
    <div data-testid="validation-bar" className="border-t bg-background px-3 py-1.5 text-xs">
      {errors.length > 0 && (
        <p className="text-red-600 dark:text-red-400">
          {plural(errors.length, "error")} · {errors[0].message}
        </p>
      )}
      {warnings.length > 0 && (
        <p className="text-amber-600 dark:text-amber-400">
          {plural(warnings.length, "warning")} · {warnings[0].message}
        </p>
      )}
    </div>
  );
}

/** A regeneration the page started: the slide's status before it was marked pending. */
interface Regeneration {
  deckId: string;
  slideId: string;
  before: SlideStatus;
}

function DeckTitleField({ title, onCommit }: { title: string; onCommit: (title: string) => void }) {
  const [value, setValue] = useState(title);
  useEffect(() => setValue(title), [title]);
  return (
    <input
      aria-label="Deck title"
      className="min-w-0 flex-1 rounded-md border border-transparent bg-transparent px-2 py-1 text-sm font-semibold outline-none hover:border-input focus:border-ring"
      value={value}
      onChange={(e) => setValue(e.target.value)}
      onBlur={() => {
        if (value !== title) onCommit(value);
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter") e.currentTarget.blur();
      }}
    />
  );
}

interface EditorToolbarProps {
  title: string;
  dirty: boolean;
  draft: boolean;
  canUndo: boolean;
  canRedo: boolean;
  saving: boolean;
  hasErrors: boolean;
  canPresent: boolean;
  exporting: string | null;
  onBack: () => void;
  onTitle: (title: string) => void;
  onSave: () => void;
  onPresent: () => void;
  onExport: (format: (typeof EXPORT_FORMATS)[number]["id"]) => void;
}

/** The toolbar: its props change with the deck's title, badges and history, not with each keystroke. */
const EditorToolbar = memo(function EditorToolbar(props: EditorToolbarProps) {
  const { exporting } = props;
  const store = useSlidesStore.getState;
  return (
    <div className="flex items-center gap-2 border-b px-3 py-2">
      <Button variant="ghost" size="icon" title="Back to deck list" aria-label="Back to deck list" onClick={props.onBack}>
        <ArrowLeft />
      </Button>
      <DeckTitleField title={props.title} onCommit={props.onTitle} />
      {props.dirty && <Badge variant="warning">Unsaved</Badge>}
      {props.draft && <Badge variant="secondary">Draft</Badge>}
      <Button variant="ghost" size="icon" title="Undo (Ctrl+Z)" aria-label="Undo" disabled={!props.canUndo} onClick={() => store().undo()}>
        <Undo2 />
      </Button>
      <Button variant="ghost" size="icon" title="Redo (Ctrl+Shift+Z)" aria-label="Redo" disabled={!props.canRedo} onClick={() => store().redo()}>
        <Redo2 />
      </Button>
      <Button
        size="sm"
        variant="outline"
        disabled={props.saving || props.hasErrors}
        title={props.hasErrors ? "Fix errors first" : "Save (Ctrl+S)"}
        onClick={props.onSave}
      >
        {props.saving ? <Loader2 className="animate-spin" /> : <Save />}
        Save
      </Button>
      <Button size="sm" disabled={!props.canPresent} onClick={props.onPresent}>
        <Play /> Present
      </Button>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button size="sm" variant="outline" disabled={exporting !== null} aria-busy={exporting !== null}>
            {exporting ? <Loader2 className="animate-spin" /> : <Download />} Export <ChevronDown />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          {EXPORT_FORMATS.map((format) => (
            <Fragment key={format.id}>
              {format.id === "html" && <DropdownMenuSeparator />}
              <DropdownMenuItem disabled={exporting !== null} onSelect={() => props.onExport(format.id)}>
                {format.label}
              </DropdownMenuItem>
            </Fragment>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
});

/** How long the deck must rest before the slide list and the validation bar follow a change of content. */
export const SETTLE_MS = 250;

/** What the slide list must show at once: the slides' order and number and each one's status mark. */
const slideListKey = (deck: SlideDeck) => JSON.stringify(deck.slides.map((s) => [s.id, s.status?.status ?? null]));

/** The deck as the slide list and the validation bar show it. A change of content (typing) reaches it
 * once the deck has rested for SETTLE_MS, so a burst of typing redraws neither per key; another deck, a
 * change of the slides' order or number or of a slide's status (a regeneration) reaches it at once. Both arrive in a transition, which a keystroke
 * interrupts. */
function useSettledDeck(deck: SlideDeck | null): SlideDeck | null {
  const [settled, setSettled] = useState(deck);
  const structural = !deck || !settled || deck.id !== settled.id || slideListKey(deck) !== slideListKey(settled);
  useEffect(() => {
    if (deck === settled) return;
    const apply = () => startTransition(() => setSettled(deck));
    if (structural) {
      apply();
      return;
    }
    const timer = setTimeout(apply, SETTLE_MS);
    return () => clearTimeout(timer);
  }, [deck, settled, structural]);
  return settled;
}

/** A function of stable identity that always calls the latest `fn`, for props of memoised children. */
function useLatest<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const ref = useRef(fn);
  ref.current = fn;
  return useCallback((...args: A) => ref.current(...args), []);
}

/**
 * A regenerated slide may cite passages that the back end added to the stored deck's citation list; the
 * open deck then takes the stored list, so the slide's numbers resolve and the deck can still be saved.
 */
async function adoptStoredCitations(deckId: string, slide: Slide): Promise<void> {
  const active = useSlidesStore.getState().active;
  if (!active || active.deck.id !== deckId) return;
  const known = active.deck.citations.length;
  if (!(slide.citations ?? []).some((c) => c >= known)) return;
  try {
    const stored = await slidesApi.get(active.deck.workspace_id, deckId);
    useSlidesStore.getState().adoptCitations(deckId, stored.citations);
  } catch {
    // The validation bar names the numbers it cannot resolve.
  }
}

export function SlideEditorView() {
  useStoreNotifier();
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const { push } = useToast();
  const active = useSlidesStore((s) => s.active);
  const undoSize = useSlidesStore((s) => s.undoStack.length);
  const redoSize = useSlidesStore((s) => s.redoStack.length);
  const inflight = useSlidesStore((s) => Object.values(s.inflight).find((e) => e.deck_id === active?.deck.id) ?? null);
  const [loading, setLoading] = useState(true);
  const [themes, setThemes] = useState<Theme[]>([]);
  const { exporting, exportDeck } = useDeckExport(themes);
  const [saving, setSaving] = useState(false);
  const [historyRefresh, setHistoryRefresh] = useState(0);
  const [presenting, setPresenting] = useState(false);
  const [selectedBlock, setSelectedBlock] = useState<number | null>(null);
  const [thumbsCollapsed, setThumbsCollapsed] = useStoredFlag(THUMBS_COLLAPSED_KEY);
  const [inspectorCollapsed, setInspectorCollapsed] = useStoredFlag(INSPECTOR_COLLAPSED_KEY);
  const regenerations = useRef(new Map<string, Regeneration>());
  // Failures that arrived before their request's id was known.
  const earlyFailures = useRef(new Set<string>());
  const restoreRef = useRef<(requestId: string) => boolean>(() => false);

  useEffect(() => {
    let live = true;
    setLoading(true);
    void (async () => {
      try {
        const ws = workspaceOfDeck(useSlidesStore.getState().byWorkspace, id);
        if (!ws) throw new Error("Deck not found in any workspace listing.");
        const [deck, list] = await Promise.all([slidesApi.get(ws, id), slidesApi.listThemes()]);
        if (!live) return;
        setThemes(list);
        useSlidesStore.getState().setActive(deck);
        setSelectedBlock(null);
      } catch (err) {
        if (!live) return;
        push({ variant: "error", title: "Could not open deck", description: errorText(err) });
        navigate("/slides");
      } finally {
        if (live) setLoading(false);
      }
    })();
    return () => {
      live = false;
    };
  }, [id, navigate, push]);

  useEffect(() => () => useSlidesStore.getState().closeActive(), []);

  // Job events reach the store through its window-wide subscriptions; the page adds the return of a
  // failed regeneration's slide to the status it had before.
  useEffect(() => {
    let closed = false;
    const unlisten: (() => void)[] = [];
    const restore = (requestId: string) => {
      const regen = regenerations.current.get(requestId);
      if (!regen) return false;
      regenerations.current.delete(requestId);
      const s = useSlidesStore.getState();
      const slide = s.active?.deck.id === regen.deckId ? s.active.deck.slides.find((sl) => sl.id === regen.slideId) : undefined;
      if (slide && slide.status?.status === "pending") s.applySlidePatch({ ...slide, status: regen.before }, regen.deckId);
      return true;
    };
    void installSlidesSubscriptions().catch(() => undefined);
    void Promise.all([
      events.onSlidesError((p) => {
        if (!restore(p.request_id)) {
          if (earlyFailures.current.size > 100) earlyFailures.current.clear();
          earlyFailures.current.add(p.request_id);
        }
      }),
      events.onSlidesSlideReady((p) => {
        for (const [rid, regen] of regenerations.current) {
          if (regen.deckId === p.deck_id && regen.slideId === p.slide.id) regenerations.current.delete(rid);
        }
        void adoptStoredCitations(p.deck_id, p.slide);
      }),
    ]).then((fns) => {
      if (closed) fns.forEach((f) => f());
      else unlisten.push(...fns);
    });
    restoreRef.current = restore;
    return () => {
      closed = true;
      unlisten.forEach((f) => f());
    };
  }, []);

  const deck = active && active.deck.id === id ? active.deck : null;
  // What a keystroke does not show at once (the validation bar, the slide list) follows the deck when it
  // rests. Saving checks the deck as it is.
  const lagging = useSettledDeck(deck);
  const issues = useMemo(() => (lagging ? collectDeckIssues(lagging) : []), [lagging]);
  const hasErrors = issues.some((i) => i.severity === "error");

  const save = useCallback(async () => {
    const current = useSlidesStore.getState().active;
    if (!current) return;
    const errors = collectDeckIssues(current.deck).filter((i) => i.severity === "error");
    if (errors.length > 0) {
      push({
        variant: "error",
        title: "Fix errors before saving",
        description: errors
          .slice(0, 3)
          .map((e) => e.message)
          .join(" · "),
      });
      return;
    }
    // A slide waiting for its regeneration is stored with the status it had before; the new slide still
    // replaces it when it arrives.
    const before = new Map([...regenerations.current.values()].map((r) => [r.slideId, r.before]));
    const toSave: SlideDeck = {
      ...current.deck,
      slides: current.deck.slides.map((sl) =>
        sl.status?.status === "pending" ? { ...sl, status: before.get(sl.id) ?? { status: "ok" } } : sl,
      ),
    };
    setSaving(true);
    try {
      const summary = await slidesApi.save(toSave.workspace_id, toSave, true);
      const s = useSlidesStore.getState();
      s.upsert(summary);
      s.setActive({ ...toSave, updated_at: summary.updated_at });
      setSelectedBlock(null);
      setHistoryRefresh((n) => n + 1);
      push({ variant: "success", title: "Saved" });
    } catch (err) {
      push({ variant: "error", title: "Save failed", description: errorText(err) });
    } finally {
      setSaving(false);
    }
  }, [push]);

  const saveRef = useRef(save);
  saveRef.current = save;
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
        void saveRef.current();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const regenerate = useCallback(
    async (slideId: string, hint?: string) => {
      const current = useSlidesStore.getState().active;
      if (!current) return;
      const d = current.deck;
      const before = d.slides.find((sl) => sl.id === slideId)?.status ?? { status: "ok" as const };
      useSlidesStore.getState().patchSlide(slideId, (sl) => {
        sl.status = { status: "pending" };
      });
      try {
        const { request_id } = await slidesApi.regenerateSlide({
          workspace_id: d.workspace_id,
          deck_id: d.id,
          slide_id: slideId,
          hint: hint ?? null,
        });
        regenerations.current.set(request_id, { deckId: d.id, slideId, before });
        useSlidesStore.getState().startInflight({
          request_id,
          workspace_id: d.workspace_id,
          deck_id: d.id,
          initialPhase: "content",
          initialMessage: "Regenerating slide…",
          regeneration: true,
        });
        if (earlyFailures.current.delete(request_id)) restoreRef.current(request_id);
      } catch (err) {
        const s = useSlidesStore.getState();
        const slide = s.active?.deck.id === d.id ? s.active.deck.slides.find((sl) => sl.id === slideId) : undefined;
        if (slide && slide.status?.status === "pending") s.applySlidePatch({ ...slide, status: before }, d.id);
        push({ variant: "error", title: "Regenerate failed", description: errorText(err) });
      }
    },
    [push],
  );

  const reloadAfterRestore = useCallback(async () => {
    const current = useSlidesStore.getState().active;
    if (!current) return;
    try {
      const fresh = await slidesApi.get(current.deck.workspace_id, current.deck.id);
      useSlidesStore.getState().setActive(fresh);
      setSelectedBlock(null);
      setHistoryRefresh((n) => n + 1);
    } catch (err) {
      push({ variant: "error", title: "Reload after restore failed", description: errorText(err) });
    }
  }, [push]);

  // Stable callbacks for the memoised children; each reads the store when it runs.
  const get = useSlidesStore.getState;
  const onBack = useLatest(() => navigate("/slides"));
  const onTitle = useLatest((title: string) =>
    get().patchDeck((d) => {
      d.title = title;
    }),
  );
  const onSave = useLatest(() => void save());
  const onPresent = useLatest(() => setPresenting(true));
  const onExport = useLatest((format: (typeof EXPORT_FORMATS)[number]["id"]) => {
    const current = get().active?.deck;
    if (current) void exportDeck(current, format);
  });
  const onSelectSlide = useLatest((sid: string) => {
    get().selectSlide(sid);
    setSelectedBlock(null);
  });
  const onReorder = useLatest((ids: string[]) => get().reorderSlides(ids));
  const onAddSlide = useLatest(() => {
    get().addSlide(get().active?.selectedSlideId ?? null, "title_and_content");
    setSelectedBlock(null);
  });
  const onDuplicate = useLatest((sid: string) => {
    get().duplicateSlide(sid);
    setSelectedBlock(null);
  });
  const onDelete = useLatest((sid: string) => {
    get().removeSlide(sid);
    setSelectedBlock(null);
  });
  const patchBlock = useLatest((index: number, block: SlideBlock, typing?: string) => {
    const current = get().active;
    const sid = current?.selectedSlideId;
    if (!current || !sid || !current.deck.slides.some((sl) => sl.id === sid)) return;
    get().replaceBlock(sid, index, block, typing ? { typing: `${sid}:${index}:${typing}` } : undefined);
  });
  const onPatchDeck = useLatest((edit: (draft: SlideDeck) => void) => get().patchDeck(edit));
  const onPatchSlide = useLatest((sid: string, edit: (draft: Slide) => void, typing?: string) =>
    get().patchSlide(sid, edit, typing ? { typing: `${sid}:${typing}` } : undefined),
  );
  const onAddBlock = useLatest((sid: string, block: SlideBlock) =>
    get().patchSlide(sid, (sl) => {
      sl.blocks.push(block);
    }),
  );
  const onChangeLayout = useLatest((sid: string, layout: Slide["layout"]) =>
    get().patchSlide(sid, (sl) => {
      sl.layout = layout;
    }),
  );
  const onCacheSvg = useLatest((sid: string, svg: string) => {
    const current = get().active?.deck;
    const sl = current?.slides.find((x) => x.id === sid);
    if (current && sl?.diagram && sl.diagram.cached_svg !== svg) {
      get().applySlidePatch({ ...sl, diagram: { ...sl.diagram, cached_svg: svg } }, current.id);
    }
  });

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
        onBack={onBack}
        onTitle={onTitle}
        onSave={onSave}
        onPresent={onPresent}
        onExport={onExport}
      />
      {inflight && (
        <div data-testid="inflight-banner" className="flex items-center gap-2 border-b bg-muted/40 px-3 py-1.5 text-xs">
          <Loader2 className="h-3.5 w-3.5 animate-spin" /> {inflight.message} <Badge variant="secondary">{inflight.phase}</Badge>
        </div>
      )}
      <div
        className="grid min-h-0 flex-1 transition-[grid-template-columns] duration-200"
        style={{ gridTemplateColumns: `${thumbsCollapsed ? 44 : 210}px minmax(0, 1fr) ${inspectorCollapsed ? 44 : 300}px` }}
      >
        <aside className="flex min-h-0 flex-col border-r" data-testid="slides-column">
          {thumbsCollapsed ? (
            <div className="flex flex-col items-center gap-2 py-2">
              <Button variant="ghost" size="icon" title="Show slide list" aria-label="Show slide list" onClick={() => setThumbsCollapsed(false)}>
                <PanelLeftOpen />
              </Button>
              <div className="flex flex-col items-center text-[10px] text-muted-foreground" title={`${n} slides`}>
                <Layers className="h-3.5 w-3.5" />
                {n}
              </div>
            </div>
          ) : (
            <>
              <div className="flex items-center justify-between px-3 py-1.5 text-xs font-medium text-muted-foreground">
                Slides ({n})
                <Button variant="ghost" size="icon" title="Hide slide list" aria-label="Hide slide list" onClick={() => setThumbsCollapsed(true)}>
                  <PanelLeftClose />
                </Button>
              </div>
              {theme && (
                <ThumbnailRail
                  deck={railDeck}
                  theme={theme}
                  selectedId={active.selectedSlideId}
                  onSelect={onSelectSlide}
                  onReorder={onReorder}
                  onAdd={onAddSlide}
                  onDuplicate={onDuplicate}
                  onDelete={onDelete}
                />
              )}
            </>
          )}
        </aside>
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
                onPatchBlock={patchBlock}
              />
            ) : (
              <p className="p-6 text-sm text-muted-foreground">No slide selected.</p>
            )}
          </div>
          <ValidationBar issues={issues} />
        </main>
        <aside className="flex min-h-0 flex-col border-l" data-testid="inspector-column">
          {inspectorCollapsed ? (
            <div className="flex justify-center py-2">
              <Button variant="ghost" size="icon" title="Show inspector" aria-label="Show inspector" onClick={() => setInspectorCollapsed(false)}>
                <PanelRightOpen />
              </Button>
            </div>
          ) : (
            <>
              <div className="flex items-center justify-between px-3 py-1.5 text-xs font-medium text-muted-foreground">
                Inspector
                <Button variant="ghost" size="icon" title="Hide inspector" aria-label="Hide inspector" onClick={() => setInspectorCollapsed(true)}>
                  <PanelRightClose />
                </Button>
              </div>
              <SlideInspector
                deck={deck}
                themes={themes}
                slide={selected ?? null}
                workspaceId={deck.workspace_id}
                historyRefresh={historyRefresh}
                onPatchDeck={onPatchDeck}
                onPatchSlide={onPatchSlide}
                onAddBlock={onAddBlock}
                onChangeLayout={onChangeLayout}
                onRegenerate={regenerate}
                onCacheSvg={onCacheSvg}
                onSnapshotRestored={reloadAfterRestore}
              />
            </>
          )}
        </aside>
      </div>
      {presenting && theme && (
        <PresenterView deck={deck} theme={theme} startIndex={Math.max(0, selectedAt)} onClose={() => setPresenting(false)} />
      )}
    </div>
  );
}
