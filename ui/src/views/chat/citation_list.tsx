// The passages an answer cites, one row per file with a chip per citation.
import { FileText } from "lucide-react";
import { useEffect } from "react";
import type { Citation } from "../../stores/chat";
import { groupCitations, isPdfPath } from "./citations";
import { preloadPdf } from "./pdf_loader";

export function CitationList({ citations, onOpen }: { citations: Citation[]; onOpen: (c: Citation) => void }) {
  const groups = groupCitations(citations);
  // A cited PDF is likely to be opened: fetching the renderer now keeps the first preview quick.
  const citesPdf = citations.some((c) => isPdfPath(c.file_path));
  useEffect(() => {
    if (citesPdf) preloadPdf();
  }, [citesPdf]);
  return (
    <div className="mt-2 flex flex-col gap-1.5" data-testid="citations">
      {groups.map((g) => (
        <div key={g.filePath} className="flex flex-wrap items-center gap-1.5">
          <button
            type="button"
            title={g.filePath}
            onClick={() => onOpen(g.citations[0])}
            className="press inline-flex max-w-full items-center gap-1.5 rounded-md border bg-background px-2 py-1 text-xs font-medium shadow-low transition-colors hover:bg-accent"
          >
            <FileText className="size-3.5 shrink-0 text-muted-foreground" />
            <span className="truncate">{g.fileName}</span>
            <span className="text-muted-foreground">· {g.citations.length}</span>
          </button>
          {g.citations.map((c) => (
            <button
              key={`${c.n}-${String(c.chunk_id)}`}
              type="button"
              title={c.snippet}
              data-testid="citation-chip"
              onClick={() => onOpen(c)}
              className="press inline-flex items-center gap-1 rounded-full border border-primary/25 bg-primary/8 px-2 py-0.5 text-[11px] font-medium text-primary transition-colors hover:bg-primary/15"
            >
              <span>{c.n}</span>
              {c.page !== null && c.page !== undefined && <span className="opacity-80">p.{c.page}</span>}
            </button>
          ))}
        </div>
      ))}
    </div>
  );
}
