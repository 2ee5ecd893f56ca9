// Groups an answer's citations by file for the list under the answer.
import type { Citation } from "../../stores/chat";

export interface CitationGroup {
  filePath: string;
  fileName: string;
  citations: Citation[];
}

/** Files in order of first appearance; within a file by page (no page last), then by number. */
export function groupCitations(citations: Citation[]): CitationGroup[] {
  const groups = new Map<string, CitationGroup>();
  for (const c of citations) {
    let g = groups.get(c.file_path);
    if (!g) {
      g = { filePath: c.file_path, fileName: c.file_name, citations: [] };
      groups.set(c.file_path, g);
    }
    g.citations.push(c);
  }
  for (const g of groups.values()) {
    g.citations.sort((a, b) => {
      const pa = a.page ?? Number.POSITIVE_INFINITY;
      const pb = b.page ?? Number.POSITIVE_INFINITY;
      return pa !== pb ? pa - pb : a.n - b.n;
    });
  }
  return [...groups.values()];
}

export function isPdfPath(path: string): boolean {
  return path.toLowerCase().endsWith(".pdf");
}
