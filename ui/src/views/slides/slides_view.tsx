// SlidesView (/slides): the generator form, the running generation's progress and the active
// workspace's decks. The slides store makes the commands and handles the job events for the window's
// life; this view only turns a finished generation into a toast and opens the new deck while it is shown.
import { Library, Presentation, Sparkles, Trash2 } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useNavigate } from "react-router";
import { confirmAction } from "../../api/dialogs";
import { sourcesSummary } from "../../api/format";
import { providerById } from "../../api/providers";
import type { SlideDeckSummary, SlideGenerationOptions, Theme } from "../../api/types";
import { Badge } from "../../components/badge";
import { Button } from "../../components/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "../../components/card";
import { useToast } from "../../components/toast";
import { formatAgo } from "../../lib/format_ago";
import { plural } from "../../lib/plural";
import { useSettingsStore } from "../../stores/settings";
import {
  markSlidesIntroSeen,
  onDeckGenerated,
  slidesIntroSeen,
  useSlidesStore,
  type SlidesInflight,
} from "../../stores/slides";
import { useWorkspacesStore } from "../../stores/workspaces";
import { useStoreNotifier } from "../chat/use_store_notifier";
import { SlideGeneratorForm } from "./slide_generator_form";
import { ThemeSwatch } from "./theme_gallery";

const NO_DECKS: SlideDeckSummary[] = [];

function IntroCard({ onDone }: { onDone: () => void }) {
  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2 text-base">
          <Sparkles className="h-4 w-4" /> Build a slide deck from your documents
        </CardTitle>
      </CardHeader>
      <CardContent className="flex flex-col gap-2 text-sm text-muted-foreground">
        <p>
          Pick a focus or leave it empty for a general overview. Generation runs in three passes — outline, per-slide
          content, optional imagery — and slides stream into the editor as they're ready.
        </p>
        <p>Every slide stays grounded in your indexed sources. Click any citation chip to open the original file.</p>
        <div className="flex justify-end">
          <Button size="sm" onClick={onDone}>
            Got it
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}

function DeckItem({ deck, theme, onOpen, onDelete }: { deck: SlideDeckSummary; theme: Theme | undefined; onOpen: () => void; onDelete: () => void }) {
  return (
    <div className="relative" data-deck={deck.id}>
      <button
        type="button"
        onClick={onOpen}
        className="flex w-full items-start gap-3 rounded-md border p-3 pb-8 text-left transition-colors hover:bg-accent/50"
      >
        {theme && <ThemeSwatch theme={theme} size="deck" />}
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-1.5">
            <span className="truncate text-sm font-medium">{deck.title}</span>
            {deck.draft && <Badge variant="warning">Draft</Badge>}
          </div>
          {deck.description && <p className="line-clamp-2 text-xs text-muted-foreground">{deck.description}</p>}
          <div className="mt-1 flex items-center gap-2 text-[11px] text-muted-foreground">
            <Presentation className="h-3 w-3" /> {deck.slide_count} slides ·{" "}
            {formatAgo(deck.updated_at === 0 ? deck.created_at : deck.updated_at)}
          </div>
        </div>
      </button>
      <Button
        variant="ghost"
        size="icon"
        title="Delete deck"
        aria-label="Delete deck"
        className="absolute bottom-1 right-1 h-7 w-7"
        onClick={onDelete}
      >
        <Trash2 />
      </Button>
    </div>
  );
}

export function SlidesView() {
  useStoreNotifier();
  const { push } = useToast();
  const navigate = useNavigate();
  const workspaces = useWorkspacesStore((s) => s.workspaces);
  const activeId = useWorkspacesStore((s) => s.activeId);
  const workspace = workspaces.find((w) => w.id === activeId) ?? null;
  const settings = useSettingsStore((s) => s.settings);
  const keysPresent = useSettingsStore((s) => s.keysPresent);
  const decks = useSlidesStore((s) => (workspace ? s.byWorkspace[workspace.id] : undefined)) ?? NO_DECKS;
  const inflightMap = useSlidesStore((s) => s.inflight);
  const [themes, setThemes] = useState<Theme[] | null>(null);
  const [showIntro, setShowIntro] = useState(() => !slidesIntroSeen());
  const { loadThemes, loadList, generate: startGeneration, cancelGeneration, deleteDeck } = useSlidesStore.getState();

  const inflight: SlidesInflight | null = useMemo(() => {
    let last: SlidesInflight | null = null;
    for (const entry of Object.values(inflightMap)) if (entry.workspace_id === workspace?.id && !entry.regeneration) last = entry;
    return last;
  }, [inflightMap, workspace?.id]);

  useEffect(() => {
    let live = true;
    void loadThemes(() => live).then((list) => live && setThemes(list));
    return () => {
      live = false;
    };
  }, [loadThemes]);

  const wsId = workspace?.id;
  useEffect(() => {
    if (!wsId) return;
    let live = true;
    void loadList(wsId, () => live);
    return () => {
      live = false;
    };
  }, [wsId, loadList]);

  useEffect(
    () =>
      onDeckGenerated((entry, deck) => {
        if (!entry || entry.regeneration) return;
        push({ variant: "success", title: "Deck ready", description: deck.title });
        navigate(`/slides/${encodeURIComponent(deck.id)}`);
      }),
    [navigate, push],
  );

  if (!workspace) {
    return (
      <div className="flex h-full flex-1 flex-col items-center justify-center gap-2 p-8 text-center">
        <Library className="h-8 w-8 text-muted-foreground" />
        <h2 className="text-lg font-semibold">Pick a workspace</h2>
        <p className="max-w-sm text-sm text-muted-foreground">
          Slide decks are generated per workspace from its indexed documents. Create or select one from the sidebar to
          continue.
        </p>
      </div>
    );
  }

  const provider = providerById(settings?.active_chat_provider);
  const disabledReason =
    provider?.needsApiKey && !keysPresent[provider.id] ? `Set your ${provider.label} API key in Settings to generate decks.` : null;
  const themeById = new Map((themes ?? []).map((t) => [t.id, t]));

  const generate = (options: SlideGenerationOptions) => startGeneration(workspace.id, options);
  const cancel = () => {
    if (inflight) cancelGeneration(inflight.request_id);
  };
  const remove = async (deck: SlideDeckSummary) => {
    if (await confirmAction(`Delete "${deck.title}"? This can't be undone.`)) await deleteDeck(workspace.id, deck.id);
  };

  return (
    <div className="flex h-full min-h-0 flex-1">
      <aside className="flex w-[420px] shrink-0 flex-col border-r">
        <div className="border-b px-4 py-3">
          <h1 className="flex items-center gap-2 text-base font-semibold">
            <Presentation className="h-4 w-4" /> Slide decks
          </h1>
          <p className="truncate text-xs text-muted-foreground">
            {workspace.name} · {sourcesSummary(workspace.sources)}
          </p>
        </div>
        <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto p-4">
          {showIntro && (
            <IntroCard
              onDone={() => {
                markSlidesIntroSeen();
                setShowIntro(false);
              }}
            />
          )}
          <SlideGeneratorForm
            defaults={settings?.slides}
            themes={themes}
            inflight={inflight}
            disabledReason={disabledReason}
            onSubmit={generate}
            onCancel={cancel}
          />
          <h2 className="text-[11px] font-semibold uppercase tracking-wide text-muted-foreground">
            {plural(decks.length, "deck")}
          </h2>
          {decks.length === 0 ? (
            <p className="text-sm text-muted-foreground">No decks yet. Fill the form above to generate your first one.</p>
          ) : (
            <div className="flex flex-col gap-2">
              {decks.map((d) => (
                <DeckItem
                  key={d.id}
                  deck={d}
                  theme={themeById.get(d.theme_id)}
                  onOpen={() => navigate(`/slides/${encodeURIComponent(d.id)}`)}
                  onDelete={() => void remove(d)}
                />
              ))}
            </div>
          )}
        </div>
      </aside>
      <main className="flex min-w-0 flex-1 items-start justify-center overflow-y-auto p-8">
        <Card className="max-w-xl">
          <CardHeader>
            <CardTitle>Turn this workspace into a slide deck</CardTitle>
            <CardDescription>
              The generator drafts an outline, fills each slide with content sourced from your documents, and optionally
              suggests Mermaid diagrams and image queries. Every claim links back to the source chunk via citations.
            </CardDescription>
          </CardHeader>
          <CardContent className="flex flex-col gap-4 text-sm">
            <ul className="list-disc space-y-1 pl-5">
              <li>12 layouts, 8 built-in themes, customisable per deck.</li>
              <li>Inline edit — text, bullets, tables, code, images.</li>
              <li>
                Export to <code>.pptx</code>, PDF, PNG, standalone HTML, or Markdown.
              </li>
              <li>Presenter mode with notes, timer, and blank-screen hotkeys.</li>
            </ul>
            {themes && themes.length > 0 && (
              <div>
                <h3 className="mb-2 text-sm font-medium">Themes</h3>
                <div className="flex flex-wrap gap-1.5">
                  {themes.slice(0, 8).map((t) => (
                    <Badge key={t.id} variant="outline">
                      {t.name}
                    </Badge>
                  ))}
                </div>
              </div>
            )}
            <p className="text-muted-foreground">
              {decks.length > 0
                ? "Open any deck from the list, or generate another."
                : "Use the form on the left to generate your first deck."}
            </p>
          </CardContent>
        </Card>
      </main>
    </div>
  );
}
