// The relation lists of an entity's detail panel and the labels of the graph view, as plain functions.
import type { KgGraph, KgProgress } from "../../api/types";

export interface RelationRow {
  label: string;
  otherId: number;
  /** The other entity's name, or its id when the graph has no such node. */
  otherName: string;
}

export const LIST_LIMIT = 12;

export function relationLists(graph: KgGraph, entityId: number): { outgoing: RelationRow[]; incoming: RelationRow[] } {
  const names = new Map(graph.nodes.map((n) => [n.id, n.name]));
  const nameOf = (id: number) => names.get(id) ?? String(id);
  const outgoing: RelationRow[] = [];
  const incoming: RelationRow[] = [];
  for (const e of graph.edges) {
    if (e.source === entityId) outgoing.push({ label: e.label, otherId: e.target, otherName: nameOf(e.target) });
    if (e.target === entityId) incoming.push({ label: e.label, otherId: e.source, otherName: nameOf(e.source) });
  }
  return { outgoing, incoming };
}

/** The first `limit` items and how many more there are. */
export function firstItems<T>(items: readonly T[], limit = LIST_LIMIT): { shown: T[]; more: number } {
  return { shown: items.slice(0, limit), more: Math.max(0, items.length - limit) };
}

/** "{processed}/{total} chunks", or "{processed} chunks" while the total is not known yet. */
export function chunksDone(processed: number, total: number): string {
  return total > 0 ? `${processed}/${total} chunks` : `${processed} chunks`;
}

export function extractionPercent(processed: number, total: number): number {
  if (total <= 0) return 0;
  return Math.min(100, (processed / total) * 100);
}

export interface KgHeaderCounts {
  entities: number;
  relations: number;
  processed: number;
  total: number;
}

/**
 * The header's counts: the loaded graph's, and while an extraction runs, those counts moved on by its
 * progress, so the header and the progress strip agree. A run covers the chunks not yet processed when it
 * started (`progress.total`); when that is more than the loaded counts leave (a re-extraction cleared the
 * graph first), the run started from nothing.
 */
export function kgHeaderCounts(graph: KgGraph, progress: KgProgress | null): KgHeaderCounts {
  const { stats } = graph;
  const loaded = {
    entities: graph.nodes.length,
    relations: graph.edges.length,
    processed: stats.processed_chunks,
    total: stats.total_chunks,
  };
  if (!progress || progress.total <= 0) return loaded;
  const total = Math.max(stats.total_chunks, progress.total);
  const doneBefore = total - progress.total;
  const restarted = doneBefore < stats.processed_chunks;
  return {
    entities: (restarted ? 0 : stats.entity_count) + progress.new_entities,
    relations: (restarted ? 0 : stats.relation_count) + progress.new_relations,
    processed: Math.min(total, doneBefore + progress.processed),
    total,
  };
}
