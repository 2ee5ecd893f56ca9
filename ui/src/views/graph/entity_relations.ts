// The relation lists of an entity's detail panel and the labels of the graph view, as plain functions.
import type { KgGraph } from "../../api/types";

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
