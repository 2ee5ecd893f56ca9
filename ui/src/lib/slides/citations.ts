// The deck's citations grouped by source file and page, for the inspector's list.
import type { DeckCitation } from "../../api/types";

export interface CitationGroup {
  key: string;
  numbers: number[];
  file_path: string;
  page: number | null;
  snippet: string | null;
}

export function groupCitations(citations: readonly DeckCitation[]): CitationGroup[] {
  const groups = new Map<string, CitationGroup>();
  for (const c of citations) {
    const page = c.page ?? null;
    const key = `${c.file_path}::${page ?? ""}`;
    let group = groups.get(key);
    if (!group) {
      group = { key, numbers: [], file_path: c.file_path, page, snippet: null };
      groups.set(key, group);
    }
    group.numbers.push(c.n);
    if (c.snippet && c.snippet.length > (group.snippet?.length ?? 0)) group.snippet = c.snippet;
  }
  const list = [...groups.values()];
  for (const g of list) g.numbers.sort((a, b) => a - b);
  return list.sort((a, b) => a.numbers[0] - b.numbers[0]);
}

/** "[n]" for one number, "[first–last]" for several. */
export function citationLabel(numbers: readonly number[]): string {
  return numbers.length === 1 ? `[${numbers[0]}]` : `[${numbers[0]}–${numbers[numbers.length - 1]}]`;
}

/** The last segment of a path, after "/" or "\". */
export function fileName(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] || path;
}
