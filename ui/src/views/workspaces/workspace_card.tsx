// One workspace: its sources, counts, the running index with its progress, failed files, and its actions.
import { Check, ChevronRight, Eye, EyeOff, File, Folder, Plus, RefreshCw, Play, Trash2, X } from "lucide-react";
import { useEffect, useState } from "react";
import { confirmAction } from "../../api/dialogs";
import { baseName, middleEllipsis, relativeTime, sourcesSummary } from "../../api/format";
import type { Workspace, WorkspaceStats } from "../../api/types";
import { Badge } from "../../components/badge";
import { Button } from "../../components/button";
import { Card } from "../../components/card";
import { Progress } from "../../components/progress";
import { indexedTile } from "../../lib/indexed_tile";
import { plural } from "../../lib/plural";
import { useIndexingStore } from "../../stores/indexing";
import { useWorkspacesStore } from "../../stores/workspaces";

const MAX_LISTED_FAILURES = 8;

function Tile({ label, value, icon }: { label: string; value: string; icon?: React.ReactNode }) {
  return (
    <div className="min-w-0 rounded-lg border bg-muted/40 px-2.5 py-2">
      <div className="truncate text-[11px] font-medium uppercase tracking-wide text-muted-foreground">{label}</div>
      {/* The text itself truncates (with an ellipsis and the full value on hover), not the row. */}
      <div className="mt-0.5 flex min-w-0 items-center gap-1 text-sm font-semibold tabular-nums" title={value}>
        {icon}
        <span className="min-w-0 truncate whitespace-nowrap">{value}</span>
      </div>
    </div>
  );
}

export function WorkspaceCard({ workspace, onAdd }: { workspace: Workspace; onAdd: (w: Workspace) => void }) {
  const id = workspace.id;
  const progress = useIndexingStore((s) => s.progress[id]);
  const errors = useIndexingStore((s) => s.errors[id]);
  const watching = useIndexingStore((s) => s.watching[id] === true);
  const pending = useIndexingStore((s) => s.pendingChanges[id] ?? 0);
  const cancelling = useIndexingStore((s) => s.cancelling[id] === true);
  const outcome = useIndexingStore((s) => s.lastOutcome[id]);
  const runsEnded = useIndexingStore((s) => s.runsEnded[id] ?? 0);
  const [stats, setStats] = useState<WorkspaceStats | null>(null);

  // Counts are read when the card shows and again whenever its run moves on or ends.
  const processed = progress?.processed;
  useEffect(() => {
    let live = true;
    void useWorkspacesStore
      .getState()
      .loadStats(id)
      .then((s) => live && setStats(s));
    return () => {
      live = false;
    };
  }, [id, processed, runsEnded]);

  const summary = sourcesSummary(workspace.sources);
  const hasFolder = workspace.sources.some((s) => s.kind === "folder");
  const running = progress !== undefined;
  const total = Number(progress?.total ?? 0);
  const done = Number(progress?.processed ?? 0);
  const percent = total > 0 ? (done / total) * 100 : 0;
  const failures = errors ?? [];
  const indexed = indexedTile(stats?.last_indexed_at, stats?.last_run_finished, running, outcome, relativeTime);

  const remove = async () => {
    const yes = await confirmAction(
      `Delete workspace "${workspace.name}"?\n\nThis only removes Veldaquist's local index. Your original documents are NOT touched.`,
    );
    if (yes) await useWorkspacesStore.getState().deleteWorkspace(id);
  };

  return (
    <Card className="lift flex flex-col gap-4 p-5" data-testid="workspace-card" data-workspace={workspace.name}>
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0">
          <div className="line-clamp-2 break-words text-base font-semibold leading-snug">{workspace.name}</div>
          <div className="truncate text-xs text-muted-foreground" title={summary}>
            {middleEllipsis(summary, 60)}
          </div>
        </div>
        <div className="flex shrink-0 flex-col items-end gap-1">
          {workspace.retrieval_mode === "full_context" ? (
            <Badge title="Full document text is sent to the chat model on every question. No embeddings used.">
              Full context
            </Badge>
          ) : (
            <>
              <Badge
                variant="outline"
                title="Top-k similar chunks are retrieved with embeddings, then sent to the chat model."
              >
                Embeddings
              </Badge>
              {workspace.embedding_provider && (
                <Badge variant="secondary" className="text-[10px]">
                  {workspace.embedding_provider}
                </Badge>
              )}
            </>
          )}
        </div>
      </div>

      <div className="flex flex-col gap-1 text-xs text-muted-foreground">
        {workspace.sources.map((s, i) =>
          s.kind === "folder" ? (
            <div key={i} className="flex items-center gap-1.5">
              <Folder className="size-3.5 shrink-0" />
              <span className="truncate" title={s.path}>
                {middleEllipsis(s.path, 56)}
              </span>
            </div>
          ) : (
            <div key={i} className="flex items-center gap-1.5">
              <File className="size-3.5 shrink-0" />
              <span className="truncate">
                {plural(s.paths.length, "file")}
                {s.paths.length > 0 && ` · ${baseName(s.paths[0])}`}
                {s.paths.length > 1 && ", …"}
              </span>
            </div>
          ),
        )}
      </div>

      {/* The time ("3 minutes ago") needs more room than the two counts. */}
      <div className="grid grid-cols-[minmax(0,2fr)_minmax(0,2fr)_minmax(0,3fr)] gap-2">
        <Tile label="Files" value={stats ? String(stats.indexed_files) : "—"} />
        <Tile label="Chunks" value={stats ? String(stats.chunk_count) : "—"} />
        <Tile
          label="Indexed"
          value={indexed.value}
          icon={
            indexed.finished ? (
              <Check className="size-3.5 shrink-0 text-emerald-600 dark:text-emerald-400" data-testid="indexed-tick" />
            ) : undefined
          }
        />
      </div>

      {watching && pending > 0 && !running && (
        <p className="text-xs text-amber-700 dark:text-amber-400">
          {plural(pending, "file change")} since last index — re-index to apply.
        </p>
      )}

      {running && (
        <div className="flex flex-col gap-1.5" data-testid="index-progress">
          <Progress value={percent} />
          <div className="flex items-center justify-between gap-3 text-xs text-muted-foreground">
            <span className="truncate" title={progress.current_file ?? undefined}>
              {cancelling ? "cancelling…" : progress.current_file ? baseName(progress.current_file) : "scanning…"}
            </span>
            <span className="shrink-0 tabular-nums">
              {done}/{total}
            </span>
          </div>
        </div>
      )}

      {!running && outcome === "cancelled" && (
        <p className="text-xs text-muted-foreground" data-testid="index-cancelled">
          Last run cancelled.
        </p>
      )}

      {failures.length > 0 ? (
        <details className="group text-xs">
          <summary className="flex cursor-default list-none items-center gap-1 font-medium text-destructive">
            <ChevronRight className="size-3.5 transition-transform group-open:rotate-90" />
            {plural(failures.length, "file")} failed
          </summary>
          <ul className="mt-1.5 space-y-1 pl-5 text-muted-foreground">
            {failures.slice(0, MAX_LISTED_FAILURES).map((f, i) => (
              <li key={i} className="break-words">
                <span className="font-medium text-foreground">{baseName(f.file)}:</span> {f.error}
              </li>
            ))}
            {failures.length > MAX_LISTED_FAILURES && <li>+ {failures.length - MAX_LISTED_FAILURES} more</li>}
          </ul>
        </details>
      ) : (
        stats &&
        stats.error_files > 0 &&
        !running && (
          <p className="text-xs text-destructive">{plural(stats.error_files, "file")} failed in last run</p>
        )
      )}

      <div className="mt-auto flex flex-wrap items-center gap-1.5 border-t pt-3">
        {running ? (
          <Button
            variant="outline"
            size="sm"
            disabled={cancelling}
            onClick={() => void useIndexingStore.getState().cancel(id)}
          >
            <X /> Cancel
          </Button>
        ) : (
          <>
            <Button size="sm" onClick={() => void useIndexingStore.getState().runIndex(id, false)}>
              <Play /> Index
            </Button>
            <Button variant="outline" size="sm" onClick={() => void useIndexingStore.getState().runIndex(id, true)}>
              <RefreshCw /> Re-index
            </Button>
            <Button
              variant="outline"
              size="sm"
              title="Add more folders or files to this workspace"
              onClick={() => onAdd(workspace)}
            >
              <Plus /> Add
            </Button>
            {hasFolder && (
              <Button
                variant={watching ? "secondary" : "ghost"}
                size="sm"
                title={watching ? "Stop watching" : "Watch for changes"}
                onClick={() => void useIndexingStore.getState().toggleWatch(id)}
              >
                {watching ? <Eye /> : <EyeOff />} {watching ? "Watching" : "Watch"}
              </Button>
            )}
          </>
        )}
        <Button
          variant="ghost"
          size="sm"
          className="ml-auto text-destructive hover:bg-destructive/10 hover:text-destructive"
          onClick={() => void remove()}
        >
          <Trash2 /> Delete
        </Button>
      </div>
    </Card>
  );
}
