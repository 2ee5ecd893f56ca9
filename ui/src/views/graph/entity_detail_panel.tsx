// EntityDetailPanel: the selected entity, its relations both ways, and the passages that mention it.
import { X } from "lucide-react";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { baseName } from "../../api/format";
import type { KgEntityChunk, KgGraph, KgNode } from "../../api/types";
import { Badge } from "../../components/badge";
import { Button } from "../../components/button";
import { useGraphStore } from "../../stores/graph";
import { plural } from "../../lib/plural";
import { firstItems, relationLists, type RelationRow } from "./entity_relations";

export interface EntityDetailPanelProps {
  workspaceId: string;
  graph: KgGraph;
  node: KgNode;
  onSelect: (id: number | null) => void;
}

export function EntityDetailPanel({ workspaceId, graph, node, onSelect }: EntityDetailPanelProps) {
  const { outgoing, incoming } = useMemo(() => relationLists(graph, node.id), [graph, node.id]);
  const [mentions, setMentions] = useState<KgEntityChunk[]>([]);
  const [loading, setLoading] = useState(true);

  // A new entity empties the list and asks again; answers for an entity no longer shown are dropped.
  useEffect(() => {
    let current = true;
    setMentions([]);
    setLoading(true);
    void useGraphStore
      .getState()
      .loadMentions(workspaceId, node.id, () => current)
      .then((list) => {
        if (!current) return;
        if (list) setMentions(list);
        setLoading(false);
      });
    return () => {
      current = false;
    };
  }, [workspaceId, node.id]);

  const shownMentions = firstItems(mentions);
  return (
    <aside
      className="flex w-96 shrink-0 flex-col border-l border-border bg-card fade-in"
      aria-label="Entity detail"
    >
      <header className="flex items-center justify-between border-b border-border px-4 py-3">
        <h2 className="text-sm font-semibold">Entity detail</h2>
        <Button variant="ghost" size="sm" onClick={() => onSelect(null)}>
          <X /> Close
        </Button>
      </header>
      <div className="flex-1 space-y-4 overflow-y-auto px-4 py-4 text-sm">
        <div className="flex flex-wrap gap-1.5">
          <Badge variant="secondary">{node.kind || "concept"}</Badge>
          <Badge variant="outline">{plural(node.mention_count, "mention", "mentions")}</Badge>
        </div>
        <Section title="Name">
          <div className="break-words text-base font-semibold">{node.name}</div>
        </Section>
        {node.summary !== "" && (
          <Section title="Summary">
            <p className="leading-relaxed text-foreground/90">{node.summary}</p>
          </Section>
        )}
        <RelationList title="Outgoing" arrow="→" rows={outgoing} onSelect={onSelect} />
        <RelationList title="Incoming" arrow="←" rows={incoming} onSelect={onSelect} />
        <Section title="Mentions">
          {loading ? (
            <div className="text-muted-foreground">Loading mentions…</div>
          ) : mentions.length === 0 ? (
            <div className="text-muted-foreground">No chunks recorded for this entity.</div>
          ) : (
            <ul className="space-y-2" data-testid="entity-mentions">
              {shownMentions.shown.map((m) => (
                <li key={m.chunk_id} className="rounded-md border border-border bg-background/60 p-2">
                  <div className="truncate text-xs font-medium" title={m.file_path}>
                    {baseName(m.file_path)}
                    {m.page !== null && <span className="text-muted-foreground"> · p.{m.page}</span>}
                  </div>
                  <p className="mt-1 line-clamp-4 text-xs leading-relaxed text-muted-foreground">{m.preview}</p>
                </li>
              ))}
              {shownMentions.more > 0 && (
                <li className="text-xs text-muted-foreground">+ {shownMentions.more} more</li>
              )}
            </ul>
          )}
        </Section>
      </div>
    </aside>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="space-y-1.5">
      <div className="text-xs font-medium uppercase tracking-wide text-muted-foreground">{title}</div>
      {children}
    </section>
  );
}

function RelationList(props: {
  title: string;
  arrow: string;
  rows: RelationRow[];
  onSelect: (id: number) => void;
}) {
  if (props.rows.length === 0) return null;
  const { shown, more } = firstItems(props.rows);
  return (
    <Section title={`${props.title} (${props.rows.length})`}>
      <ul className="space-y-1">
        {shown.map((r, i) => (
          <li key={i} className="flex items-baseline gap-1.5 text-xs">
            <span className="text-muted-foreground">{props.arrow}</span>
            <span className="italic text-muted-foreground">{r.label}</span>
            <button
              type="button"
              className="truncate text-left font-medium text-primary hover:underline"
              onClick={() => props.onSelect(r.otherId)}
            >
              {r.otherName}
            </button>
          </li>
        ))}
        {more > 0 && <li className="text-xs text-muted-foreground">+ {more} more</li>}
      </ul>
    </Section>
  );
}
