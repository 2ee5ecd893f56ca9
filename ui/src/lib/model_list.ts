// Model lists of the settings view's model fields: cache keys and freshness (5 minutes), and the rule that
// filters and orders a list for a field.
import type { ProviderModel } from "../api/types";

export type ModelKind = "chat" | "embed";

export interface ModelListEntry {
  loading: boolean;
  error: string | null;
  models: ProviderModel[];
  fetchedAt: number;
}

export const MODEL_LIST_FRESH_MS = 300_000;

export const EMPTY_ENTRY: ModelListEntry = { loading: false, error: null, models: [], fetchedAt: 0 };

export function modelListKey(provider: string, kind: ModelKind): string {
  return `${provider}:${kind}`;
}

export function isFresh(entry: ModelListEntry | undefined, now: number = Date.now()): boolean {
  if (!entry || entry.loading || entry.error !== null || entry.fetchedAt === 0) return false;
  return now - entry.fetchedAt < MODEL_LIST_FRESH_MS;
}

/**
 * The ids a model field offers: models of its kind whose id contains the query (ignoring case); an id
 * equal to the query first, then ids starting with it, then the rest, each group alphabetical.
 */
export function shownModels(models: ProviderModel[], kind: ModelKind, text: string): string[] {
  const query = text.trim().toLowerCase();
  const ids = models
    .filter((m) => (kind === "chat" ? m.supports_chat : m.supports_embed))
    .map((m) => m.id)
    .filter((id) => query === "" || id.toLowerCase().includes(query));
  const rank = (id: string) => {
    const lower = id.toLowerCase();
    if (query === "") return 2;
    if (lower === query) return 0;
    return lower.startsWith(query) ? 1 : 2;
  };
  return [...new Set(ids)].sort((a, b) => rank(a) - rank(b) || (a < b ? -1 : a > b ? 1 : 0));
}
