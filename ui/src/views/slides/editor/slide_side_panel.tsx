// SlideInspector: six tabs for what is not typed on the canvas: theme, aspect ratio and background; layout,
// new blocks and regeneration; speaker notes; the Mermaid diagram; the deck's citations; saved snapshots.
import {
  AlertTriangle,
  BookOpen,
  ExternalLink,
  GitBranch,
  History,
  LayoutTemplate,
  Loader2,
  NotebookPen,
  Palette,
  Plus,
  RefreshCw,
} from "lucide-react";
import { memo, type ReactNode, useEffect, useState } from "react";
import { confirmAction } from "../../../api/dialogs";
import type { DeckVersion } from "../../../api/types";
import { Button } from "../../../components/button";
import { cn } from "../../../components/cn";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "../../../components/tabs";
import { citationLabel, fileName, groupCitations } from "../../../lib/slides/citations";
import { BLOCK_PALETTE, createBlock, LAYOUT_LABELS } from "../../../lib/slides/model";
import { useSlidesStore } from "../../../stores/slides";
import { MermaidPreview } from "../renderer/mermaid_preview";
import { DesignTabMemo } from "./side_panel_design_tab";
import { choice, Empty, InspectorSection, type SlideInspectorProps } from "./side_panel_parts";

export type { SlideInspectorProps } from "./side_panel_parts";

type Tab = "design" | "content" | "notes" | "diagram" | "citations" | "history";

function ContentTab({ slide, onAddBlock, onChangeLayout, onRegenerate }: SlideInspectorProps) {
  const [hint, setHint] = useState("");
  const [busy, setBusy] = useState(false);
  if (!slide) return <Empty>Select a slide to edit its layout and blocks.</Empty>;
  return (
    <>
      <InspectorSection title="Layout">
        <div className="grid grid-cols-2 gap-1">
          {LAYOUT_LABELS.map(({ layout, label }) => (
            <button key={layout} type="button" className={choice(slide.layout === layout)} onClick={() => onChangeLayout(slide.id, layout)}>
              {label}
            </button>
          ))}
        </div>
      </InspectorSection>
      <InspectorSection title="Add block">
        <div className="grid grid-cols-2 gap-1">
          {BLOCK_PALETTE.map(({ kind, label, hint: tip }) => (
            <button
              key={kind}
              type="button"
              title={tip}
              className={cn(choice(false), "flex items-center gap-1")}
              onClick={() => onAddBlock(slide.id, createBlock(kind))}
            >
              <Plus className="h-3 w-3" /> {label}
            </button>
          ))}
        </div>
      </InspectorSection>
      <InspectorSection title="Regenerate this slide">
        <textarea
          rows={2}
          aria-label="Regeneration hint"
          className="rounded-md border bg-background px-2 py-1 text-xs"
          placeholder="Optional hint, e.g. 'shorter, focus on costs'"
          value={hint}
          onChange={(e) => setHint(e.target.value)}
        />
        <Button
          size="sm"
          disabled={busy}
          onClick={async () => {
            setBusy(true);
            try {
              const trimmed = hint.trim();
              await onRegenerate(slide.id, trimmed === "" ? undefined : trimmed);
            } finally {
              setBusy(false);
            }
          }}
        >
          <RefreshCw className={cn(busy && "animate-spin")} /> Regenerate
        </Button>
      </InspectorSection>
    </>
  );
}

function NotesTab({ slide, onPatchSlide }: SlideInspectorProps) {
  if (!slide) return <Empty>Select a slide to edit speaker notes.</Empty>;
  return (
    <label className="flex flex-col gap-1 text-xs">
      Speaker notes (markdown)
      <textarea
        rows={10}
        className="rounded-md border bg-background px-2 py-1 font-mono text-xs"
        placeholder="Notes shown in presenter mode."
        value={slide.speaker_notes ?? ""}
        onChange={(e) => {
          const text = e.target.value;
          onPatchSlide(
            slide.id,
            (s) => {
              s.speaker_notes = text;
            },
            "notes",
          );
        }}
      />
      <span className="text-muted-foreground">{(slide.speaker_notes ?? "").length} / 4000</span>
    </label>
  );
}

const MERMAID_SAMPLE = [
  "flowchart LR",
  "  Start --> Read",
  "  Read --> Decide{ok?}",
  "  Decide -- yes --> Save",
  "  Decide -- no --> Retry",
  "  Retry --> Read",
].join("\n");

function DiagramTab({ slide, onPatchSlide, onCacheSvg }: SlideInspectorProps) {
  const [error, setError] = useState<string | undefined>(undefined);
  const slideId = slide?.id;
  useEffect(() => setError(undefined), [slideId]);
  if (!slide) return <Empty>Select a slide to edit a diagram.</Empty>;
  const diagram = slide.diagram ?? null;
  const source = diagram?.mermaid_source ?? "";
  const dark = typeof document !== "undefined" && document.documentElement.classList.contains("dark");
  return (
    <>
      <label className="flex flex-col gap-1 text-xs">
        Mermaid source
        <textarea
          key={slide.id}
          rows={8}
          className="rounded-md border bg-background px-2 py-1 font-mono text-[11px]"
          placeholder={MERMAID_SAMPLE}
          value={source}
          onChange={(e) => {
            const text = e.target.value;
            onPatchSlide(
              slide.id,
              (s) => {
                s.diagram = { kind: s.diagram?.kind ?? "flowchart", mermaid_source: text, cached_svg: null };
              },
              "diagram",
            );
          }}
        />
      </label>
      <InspectorSection title="Preview">
        {source.trim() !== "" ? (
          <MermaidPreview
            key={slide.id}
            source={source}
            cachedSvg={diagram?.cached_svg ?? null}
            themeKind={dark ? "dark" : "light"}
            className="h-[176px] overflow-hidden rounded-md border bg-background"
            onCacheSvg={(svg) => onCacheSvg(slide.id, svg)}
            onError={setError}
          />
        ) : (
          <Empty>(no diagram)</Empty>
        )}
        {error && (
          <p className="flex items-start gap-1 text-xs text-amber-600">
            <AlertTriangle className="mt-0.5 h-3 w-3 shrink-0" /> {error}
          </p>
        )}
      </InspectorSection>
      {diagram && (
        <Button
          size="sm"
          variant="outline"
          onClick={() =>
            onPatchSlide(slide.id, (s) => {
              s.diagram = null;
            })
          }
        >
          Remove diagram
        </Button>
      )}
    </>
  );
}

function CitationsTab({ deck }: SlideInspectorProps) {
  const openSource = useSlidesStore((s) => s.openSource);
  const groups = groupCitations(deck.citations ?? []);
  if (groups.length === 0) return <Empty>No citations on this deck yet.</Empty>;
  return (
    <ul className="flex flex-col gap-2">
      {groups.map((g) => (
        <li key={g.key} className="flex flex-col gap-0.5 rounded-md border p-2 text-xs" data-testid="citation-group">
          <div className="flex items-center gap-1">
            <span className="font-mono text-muted-foreground">{citationLabel(g.numbers)}</span>
            <button
              type="button"
              title={g.file_path}
              className="flex min-w-0 items-center gap-1 truncate text-left font-medium hover:underline"
              onClick={() => void openSource(g.file_path, g.page)}
            >
              <span className="truncate">
                {fileName(g.file_path)}
                {g.page !== null ? ` · p.${g.page}` : ""}
              </span>
              <ExternalLink className="h-3 w-3 shrink-0" />
            </button>
          </div>
          {g.snippet && <p className="line-clamp-3 text-muted-foreground">{g.snippet}</p>}
        </li>
      ))}
    </ul>
  );
}

function HistoryTab({ deck, workspaceId, historyRefresh }: SlideInspectorProps) {
  const loadHistory = useSlidesStore((s) => s.loadHistory);
  const restoreSnapshot = useSlidesStore((s) => s.restoreSnapshot);
  // null until the first answer; "failed" when the newest request failed.
  const [list, setList] = useState<DeckVersion[] | null | "failed">(null);
  const [attempt, setAttempt] = useState(0);
  const [restoring, setRestoring] = useState<number | null>(null);
  const deckId = deck.id;
  useEffect(() => {
    let newest = true;
    void loadHistory(workspaceId, deckId, () => newest).then((entries) => {
      if (newest) setList(entries ?? "failed");
    });
    return () => {
      newest = false;
    };
  }, [workspaceId, deckId, historyRefresh, attempt, loadHistory]);

  if (list === null) {
    return (
      <p className="flex items-center gap-1 text-xs text-muted-foreground">
        <Loader2 className="h-3 w-3 animate-spin" /> Loading history…
      </p>
    );
  }
  if (list === "failed") {
    return (
      <div className="flex items-center gap-2 text-xs text-muted-foreground" data-testid="history-failed">
        <AlertTriangle className="h-3 w-3 shrink-0 text-amber-600" /> History could not be loaded.
        <Button
          size="sm"
          variant="outline"
          onClick={() => {
            setList(null);
            setAttempt((n) => n + 1);
          }}
        >
          Try again
        </Button>
      </div>
    );
  }
  if (list.length === 0) {
    return (
      <p className="flex items-center gap-1 text-xs text-muted-foreground">
        <History className="h-3 w-3" /> No snapshots yet — saves with explicit edits create one.
      </p>
    );
  }
  return (
    <ul className="flex flex-col gap-2" data-testid="history-list">
      {list.map((entry) => (
        <li key={entry.version} className="flex items-center gap-2 rounded-md border p-2 text-xs">
          <div className="min-w-0 flex-1">
            <div className="truncate font-medium">{entry.title}</div>
            <div className="text-muted-foreground">
              {new Date(entry.version).toLocaleString()} · {entry.slide_count} slides
            </div>
          </div>
          <Button
            size="sm"
            variant="outline"
            disabled={restoring !== null}
            onClick={async () => {
              const ok = await confirmAction(
                `Restore "${entry.title}" (${entry.slide_count} slides)? The current version will be saved as a snapshot first.`,
              );
              if (!ok) return;
              setRestoring(entry.version);
              try {
                await restoreSnapshot(workspaceId, deckId, entry.version);
              } finally {
                setRestoring(null);
              }
            }}
          >
            {restoring === entry.version && <Loader2 className="animate-spin" />}
            Restore
          </Button>
        </li>
      ))}
    </ul>
  );
}

const TABS: { id: Tab; title: string; icon: typeof Palette; Body: (props: SlideInspectorProps) => ReactNode }[] = [
  { id: "design", title: "Design", icon: Palette, Body: DesignTabMemo },
  { id: "content", title: "Content", icon: LayoutTemplate, Body: ContentTab },
  { id: "notes", title: "Notes", icon: NotebookPen, Body: NotesTab },
  { id: "diagram", title: "Diagram", icon: GitBranch, Body: DiagramTab },
  { id: "citations", title: "Citations", icon: BookOpen, Body: CitationsTab },
  { id: "history", title: "History", icon: History, Body: HistoryTab },
];

/** Memoised: with the page's stable callbacks it draws again only when the deck, the slide or the history
 * changes, not when the page draws again for something it does not show. */
export const SlideInspector = memo(function SlideInspector(props: SlideInspectorProps) {
  const [tab, setTab] = useState<Tab>("design");
  return (
    <Tabs value={tab} onValueChange={(v) => setTab(v as Tab)} className="flex min-h-0 flex-1 flex-col">
      <div className="flex justify-center border-b px-2 pb-1.5">
        <TabsList aria-label="Inspector tabs">
          {TABS.map(({ id, title, icon: Icon }) => (
            <TabsTrigger key={id} value={id} title={title} aria-label={title} className="px-2.5">
              <Icon />
            </TabsTrigger>
          ))}
        </TabsList>
      </div>
      {TABS.map(({ id, Body }) => (
        <TabsContent key={id} value={id} className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto p-3 pt-0">
          <Body {...props} />
        </TabsContent>
      ))}
    </Tabs>
  );
});
