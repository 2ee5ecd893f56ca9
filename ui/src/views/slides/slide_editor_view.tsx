// SlideEditorView (/slides/:id): opens one deck of the slides store and shows its slide list, the selected
// slide and the presenter.
import { ArrowLeft, Loader2, Play } from "lucide-react";
import { useEffect, useState } from "react";
import { useNavigate, useParams } from "react-router";
import { errorText } from "../../api/errors";
import { slidesApi } from "../../api/slides";
import type { Theme } from "../../api/types";
import { Badge } from "../../components/badge";
import { Button } from "../../components/button";
import { cn } from "../../components/cn";
import { useToast } from "../../components/toast";
import { aspectDimensions } from "../../lib/slides/geometry";
import { useSlidesStore } from "../../stores/slides";
import { useStoreNotifier } from "../chat/use_store_notifier";
import { FitToBox } from "./fit_to_box";
import { PresenterView } from "./presenter_view";
import { SlideRenderer } from "./renderer/slide_renderer";
import { SlideThumbnail } from "./renderer/slide_thumbnail";

/** The workspace whose loaded deck list holds the deck, or null. */
export function workspaceOfDeck(byWorkspace: Record<string, { id: string }[]>, deckId: string): string | null {
  for (const [ws, list] of Object.entries(byWorkspace)) if (list.some((d) => d.id === deckId)) return ws;
  return null;
}

export function SlideEditorView() {
  useStoreNotifier();
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const { push } = useToast();
  const active = useSlidesStore((s) => s.active);
  const inflight = useSlidesStore((s) => Object.values(s.inflight).find((e) => e.deck_id === active?.deck.id) ?? null);
  const [loading, setLoading] = useState(true);
  const [themes, setThemes] = useState<Theme[]>([]);
  const [presenting, setPresenting] = useState(false);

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

  if (loading || !active || active.deck.id !== id) {
    return (
      <div className="flex h-full flex-1 items-center justify-center text-sm text-muted-foreground">
        <Loader2 className="h-4 w-4 animate-spin" /> Loading deck…
      </div>
    );
  }
  const deck = active.deck;
  const theme = themes.find((t) => t.id === deck.theme_id) ?? themes[0];
  const selectedAt = Math.max(0, deck.slides.findIndex((s) => s.id === active.selectedSlideId));
  const selected = deck.slides[selectedAt];
  const dims = aspectDimensions(deck.aspect_ratio);

  return (
    <div className="flex h-full min-h-0 flex-1 flex-col">
      <div className="flex items-center gap-2 border-b px-3 py-2">
        <Button variant="ghost" size="icon" title="Back to deck list" aria-label="Back to deck list" onClick={() => navigate("/slides")}>
          <ArrowLeft />
        </Button>
        <h1 className="min-w-0 flex-1 truncate text-sm font-semibold">{deck.title}</h1>
        {active.dirty && <Badge variant="warning">Unsaved</Badge>}
        {deck.draft && <Badge variant="secondary">Draft</Badge>}
        <Button size="sm" disabled={!theme || deck.slides.length === 0} onClick={() => setPresenting(true)}>
          <Play /> Present
        </Button>
      </div>
      {inflight && (
        <div className="flex items-center gap-2 border-b bg-muted/40 px-3 py-1.5 text-xs">
          <Loader2 className="h-3.5 w-3.5 animate-spin" /> {inflight.message} <Badge variant="secondary">{inflight.phase}</Badge>
        </div>
      )}
      <div className="flex min-h-0 flex-1">
        <div className="flex w-[210px] shrink-0 flex-col border-r">
          <div className="px-3 py-2 text-xs font-medium text-muted-foreground">Slides ({deck.slides.length})</div>
          <div className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto px-3 pb-3" data-testid="slide-rail">
            {theme &&
              deck.slides.map((s, i) => (
                <button
                  key={s.id}
                  type="button"
                  aria-current={s.id === selected?.id}
                  onClick={() => useSlidesStore.getState().selectSlide(s.id)}
                  className={cn("rounded-md border p-1.5 text-left", s.id === selected?.id && "border-primary ring-1 ring-primary")}
                >
                  <SlideThumbnail slide={s} deck={deck} theme={theme} />
                  <div className="mt-1 text-[10px] text-muted-foreground">
                    {i + 1}/{deck.slides.length}
                    {s.status.status === "pending" && <span className="ml-1 text-amber-600">…</span>}
                    {s.status.status === "error" && <span className="ml-1 text-red-600">err</span>}
                  </div>
                </button>
              ))}
          </div>
        </div>
        <div className="flex min-w-0 flex-1 items-center justify-center bg-muted/30 p-6">
          {selected && theme ? (
            <FitToBox dims={dims} slideKey={selected.id}>
              <SlideRenderer deck={deck} slide={selected} theme={theme} index={selectedAt + 1} total={deck.slides.length} />
            </FitToBox>
          ) : (
            <p className="text-sm text-muted-foreground">No slide selected.</p>
          )}
        </div>
      </div>
      {presenting && theme && (
        <PresenterView deck={deck} theme={theme} startIndex={selectedAt} onClose={() => setPresenting(false)} />
      )}
    </div>
  );
}
