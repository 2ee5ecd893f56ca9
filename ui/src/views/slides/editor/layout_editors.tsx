// The in-place editors of the layout blocks: columns and spacer.
import { useState } from "react";
import type { BlockOf, SlideBlock } from "../../../api/types";
import { cn } from "../../../components/cn";
import { richTextToPlain, sanitizeRichText } from "../../../lib/slides/rich_text";
import { plainToRichText } from "./rich_text_editable";
import { Controls, EditorFrame, type EditorProps, fieldStyle, inputClass } from "./editor_frame";

/** The rich text of a column's first block when that is a text block, else none. */
function columnBodyText(blocks: SlideBlock[]): string {
  const first = blocks[0];
  return first && (first.kind === "paragraph" || first.kind === "title" || first.kind === "subtitle") ? first.text : "";
}

/** Rich text as the lines of a plain text area. */
/** What a column body stores for the typed text: escaped, line breaks as br, trimmed. */
const linesToRich = (typed: string) => sanitizeRichText(plainToRichText(typed));

/**
 * A plain field over text that is stored cleaned (trimmed, escaped): it shows what the user typed for as
 * long as the stored text is the cleaned form of it, so a space typed at the end stays under the caret;
 * text that comes from elsewhere (undo, another slide, a regeneration) replaces it.
 */
function useTypedText(stored: string, show: (stored: string) => string, clean: (typed: string) => string) {
  const [draft, setDraft] = useState<{ typed: string; sent: string } | null>(null);
  const value = draft !== null && draft.sent === stored ? draft.typed : show(stored);
  const type = (typed: string) => {
    const sent = clean(typed);
    setDraft({ typed, sent });
    return sent;
  };
  return [value, type] as const;
}

function ColumnBodyField({ text, label, onText }: { text: string; label: string; onText: (rich: string) => void }) {
  const [value, type] = useTypedText(text, richTextToPlain, linesToRich);
  return (
    <textarea
      rows={4}
      className={cn(inputClass, "min-h-0 flex-1 resize-none")}
      style={{ fontSize: 18, color: "var(--slide-fg)" }}
      placeholder="Column body"
      aria-label={label}
      value={value}
      onChange={(e) => onText(type(e.target.value))}
    />
  );
}

export function ColumnsEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"columns">>) {
  const columns = block.columns ?? [];
  return (
    <EditorFrame selected={selected} onSelect={onSelect}>
      <div
        className="grid h-full w-full gap-4"
        style={{ gridTemplateColumns: `repeat(${Math.max(1, columns.length)}, minmax(0, 1fr))`, ...fieldStyle }}
      >
        {columns.map((column, k) => (
          <div key={k} className="flex min-h-0 flex-col gap-2 rounded-md border-2 border-dashed border-[var(--slide-muted)] p-3">
            <input
              className={cn(inputClass, "font-semibold")}
              style={{ fontSize: 22, color: "var(--slide-fg)" }}
              placeholder="Column heading"
              aria-label={`Column ${k + 1} heading`}
              value={column.heading ?? ""}
              onChange={(e) =>
                onPatch(
                  { ...block, columns: columns.map((c, i) => (i === k ? { ...c, heading: e.target.value } : c)) },
                  `columns.${k}.heading`,
                )
              }
            />
            <ColumnBodyField
              text={columnBodyText(column.blocks ?? [])}
              label={`Column ${k + 1} body`}
              onText={(text) =>
                onPatch(
                  {
                    ...block,
                    columns: columns.map((c, i) => (i === k ? { ...c, blocks: [{ kind: "paragraph", text, emphasis: "normal" }] } : c)),
                  },
                  `columns.${k}.body`,
                )
              }
            />
          </div>
        ))}
      </div>
    </EditorFrame>
  );
}

export function SpacerEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"spacer">>) {
  return (
    <EditorFrame selected={selected} onSelect={onSelect}>
      {selected && (
        <Controls>
          <label className="flex items-center gap-2">
            Height
            <input
              type="range"
              min={1}
              max={80}
              value={block.height_pct}
              onChange={(e) => onPatch({ ...block, height_pct: Math.min(80, Math.max(1, Number(e.target.value))) })}
            />
            {block.height_pct}%
          </label>
        </Controls>
      )}
    </EditorFrame>
  );
}
