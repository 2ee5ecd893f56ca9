// The conversation as a Markdown transcript: citation markers become footnotes numbered across the whole
// transcript (one number per passage), listed under "References".
import { sourcesSummary } from "../../api/format";
import type { Workspace } from "../../api/types";
import type { ChatTurn } from "../../stores/chat";

export interface TranscriptOptions {
  includeWorkspaceHeader?: boolean;
  includeTimestamp?: boolean;
  /** The exported-at text; the local date and time when absent. */
  now?: string;
}

interface Reference {
  number: number;
  fileName: string;
  page: number | null;
  snippet: string;
}

export function chatToMarkdown(
  workspace: Pick<Workspace, "name" | "sources"> | null,
  turns: ChatTurn[],
  options: TranscriptOptions = {},
): string {
  const { includeWorkspaceHeader = true, includeTimestamp = true } = options;
  const stamp = options.now ?? new Date().toLocaleString();
  const lines: string[] = [];
  if (includeWorkspaceHeader && workspace) {
    lines.push(`# Veldaquist chat — ${workspace.name}`, "");
    lines.push("> **Sources:** `" + sourcesSummary(workspace.sources) + "`");
    if (includeTimestamp) lines.push(`> **Exported:** ${stamp}`);
    lines.push("");
  } else if (includeTimestamp) {
    lines.push("# Veldaquist chat", "", `> **Exported:** ${stamp}`, "");
  }

  const references = new Map<string, Reference>();
  for (const turn of turns) {
    if (turn.role === "user") {
      lines.push("## You", "", turn.content.trim(), "");
      continue;
    }
    lines.push("## Assistant", "");
    if (turn.error) lines.push(`> _Error: ${turn.error}_`, "");
    if (turn.content === "") continue;
    let content = turn.content;
    if (turn.citations && turn.citations.length > 0) {
      const footnoteOf = new Map<number, number>();
      for (const c of turn.citations) {
        const key = String(c.chunk_id);
        let ref = references.get(key);
        if (!ref) {
          ref = { number: references.size + 1, fileName: c.file_name, page: c.page, snippet: c.snippet };
          references.set(key, ref);
        }
        footnoteOf.set(c.n, ref.number);
      }
      content = content.replace(/\[(\d+)\]/g, (whole, digits: string) => {
        const footnote = footnoteOf.get(Number(digits));
        return footnote === undefined ? whole : `[^${footnote}]`;
      });
    }
    lines.push(content.trim(), "");
  }

  if (references.size > 0) {
    lines.push("---", "", "## References", "");
    for (const ref of references.values()) {
      const page = ref.page !== null && ref.page !== undefined ? ` (page ${ref.page})` : "";
      const snippet = ref.snippet.replace(/\s+/g, " ").trim();
      lines.push(`[^${ref.number}]: **${ref.fileName}**${page} — ${snippet}`);
    }
    lines.push("");
  }
  return lines.join("\n");
}

/** "tovik-{name}-{UTC stamp}.md" with characters no file name may hold replaced. */
export function transcriptFileName(workspaceName: string, now: Date, sanitize: (name: string) => string): string {
  const stamp = now.toISOString().slice(0, 19).replace(/[:T]/g, "-");
  return sanitize(`tovik-${workspaceName}-${stamp}`) + ".md";
}
