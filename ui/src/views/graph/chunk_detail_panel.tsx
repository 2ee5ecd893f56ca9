// ChunkDetailPanel: the selected passage's file, place and text, with an on-demand model summary.
import { LoaderCircle, X } from "lucide-react";
import { useEffect, useState } from "react";
import { baseName, middleEllipsis } from "../../api/format";
import type { ChunkNode } from "../../api/types";
import { Badge } from "../../components/badge";
import { Button } from "../../components/button";
import { Tooltip } from "../../components/tooltip";
import { useGraphStore } from "../../stores/graph";

export interface ChunkDetailPanelProps {
  workspaceId: string;
  node: ChunkNode;
  onClose: () => void;
}

export function ChunkDetailPanel({ workspaceId, node, onClose }: ChunkDetailPanelProps) {
  const summary = useGraphStore((s) => s.summaries[node.id]);
  const clearSummary = useGraphStore((s) => s.clearSummary);
  const requestSummary = useGraphStore((s) => s.requestSummary);
  const [showSummary, setShowSummary] = useState(summary?.status === "ready");

  // A newly selected chunk opens on its summary when one is ready, else on the preview.
  useEffect(() => {
    setShowSummary(useGraphStore.getState().summaries[node.id]?.status === "ready");
  }, [node.id]);

  const ask = () => {
    setShowSummary(true);
    void requestSummary(workspaceId, node.id);
  };
  const loading = summary?.status === "loading";
  const ready = summary?.status === "ready";
  const toggle = () => {
    if (ready) setShowSummary((v) => !v);
    else if (!loading) ask();
  };

  let button: { text: string; tip?: string };
  if (loading) button = { text: "Summarizing" };
  else if (showSummary) button = { text: "Show raw", tip: "Show original chunk" };
  else button = { text: "Summarize", tip: ready ? "Show LLM summary" : "Rewrite as a clean preview" };

  return (
    <aside
      className="flex w-80 shrink-0 flex-col border-l border-border bg-card fade-in"
      aria-label="Chunk detail"
    >
      <header className="flex items-center justify-between border-b border-border px-4 py-3">
        <h2 className="text-sm font-semibold">Chunk detail</h2>
        <Button variant="ghost" size="sm" onClick={onClose}>
          <X /> Close
        </Button>
      </header>
      <div className="flex-1 space-y-4 overflow-y-auto px-4 py-4 text-sm">
        <div className="flex flex-wrap gap-1.5">
          <Badge variant="secondary">#{node.chunk_index}</Badge>
          {node.page !== null && <Badge variant="outline">page {node.page}</Badge>}
        </div>
        <div className="space-y-1">
          <div className="text-xs font-medium uppercase tracking-wide text-muted-foreground">File</div>
          <div className="break-words font-semibold">{node.file_name || baseName(node.file_path)}</div>
          <div className="break-all font-mono text-[11px] text-muted-foreground" title={node.file_path}>
            {middleEllipsis(node.file_path, 50)}
          </div>
        </div>
        <div className="space-y-2">
          <div className="flex items-center justify-between">
            <div className="text-xs font-medium uppercase tracking-wide text-muted-foreground">
              {showSummary ? "Summary" : "Preview"}
            </div>
            <Tooltip content={button.tip} side="left">
              <Button variant="outline" size="sm" onClick={toggle} disabled={loading}>
                {loading && <LoaderCircle className="animate-spin" />}
                {button.text}
              </Button>
            </Tooltip>
          </div>
          {showSummary ? (
            <SummaryBox
              status={summary?.status}
              text={summary?.text ?? ""}
              onRetry={() => {
                clearSummary(node.id);
                ask();
              }}
            />
          ) : (
            <p className="whitespace-pre-wrap leading-relaxed text-foreground/90">{node.preview}</p>
          )}
        </div>
      </div>
    </aside>
  );
}

function SummaryBox({ status, text, onRetry }: { status?: string; text: string; onRetry: () => void }) {
  if (status === "error") {
    return (
      <div className="space-y-2 rounded-md border border-destructive/40 bg-destructive/10 p-3 text-destructive">
        <div className="font-medium">Couldn't summarize this chunk</div>
        <div className="break-words text-xs">{text}</div>
        <Button variant="outline" size="sm" onClick={onRetry}>
          Try again
        </Button>
      </div>
    );
  }
  if (status === "ready") return <p className="whitespace-pre-wrap leading-relaxed">{text}</p>;
  return (
    <div className="flex items-center gap-2 rounded-md border border-dashed border-border p-3 text-muted-foreground">
      <LoaderCircle className="size-4 animate-spin" />
      Asking the model for a clean preview…
    </div>
  );
}
