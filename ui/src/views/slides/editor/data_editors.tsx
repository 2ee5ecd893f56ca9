// The in-place editors of the data blocks: stats, table and code.
import { Minus, Plus, TrendingDown, TrendingUp, X } from "lucide-react";
import type { BlockOf } from "../../../api/types";
import { cn } from "../../../components/cn";
import { Controls, EditorFrame, type EditorProps, fieldStyle, inputClass, ToolButton } from "./editor_frame";

export const CODE_LANGUAGES = [
  "text", "javascript", "typescript", "python", "rust", "go", "java", "json", "yaml", "bash", "sql", "html", "css",
] as const;

const TRENDS = [
  ["up", TrendingUp],
  ["flat", Minus],
  ["down", TrendingDown],
] as const;

export function StatsEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"stats">>) {
  const items = block.items ?? [];
  const setItem = (k: number, patch: Partial<(typeof items)[number]>, typing?: string) =>
    onPatch({ ...block, items: items.map((it, i) => (i === k ? { ...it, ...patch } : it)) }, typing);
  return (
    <EditorFrame selected={selected} onSelect={onSelect}>
      <div
        className="grid h-full w-full gap-4"
        style={{ gridTemplateColumns: `repeat(${Math.max(1, items.length)}, minmax(0, 1fr))`, ...fieldStyle }}
      >
        {items.map((item, k) => (
          <div key={k} className="relative flex flex-col justify-center gap-2 rounded-lg p-4" style={{ background: "var(--slide-bg-alt)" }}>
            <input
              className={cn(inputClass, "font-extrabold")}
              style={{ fontSize: 48, color: "var(--slide-accent)" }}
              placeholder="42%"
              aria-label={`Stat ${k + 1} value`}
              value={item.value}
              onChange={(e) => setItem(k, { value: e.target.value }, `items.${k}.value`)}
            />
            <input
              className={inputClass}
              style={{ fontSize: 18, color: "var(--slide-muted)" }}
              placeholder="Label"
              aria-label={`Stat ${k + 1} label`}
              value={item.label}
              onChange={(e) => setItem(k, { label: e.target.value }, `items.${k}.label`)}
            />
            {selected && (
              <div className="editor-ui flex gap-1" style={{ fontFamily: "Inter, system-ui, sans-serif", fontSize: 13 }}>
                {TRENDS.map(([value, Icon]) => (
                  <ToolButton
                    key={value}
                    title={value}
                    active={item.trend === value}
                    onClick={() => setItem(k, { trend: item.trend === value ? null : value })}
                  >
                    <Icon className="h-3.5 w-3.5" /> {value}
                  </ToolButton>
                ))}
              </div>
            )}
          </div>
        ))}
      </div>
    </EditorFrame>
  );
}

export function TableEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"table">>) {
  const headers = block.headers ?? [];
  const rows = block.rows ?? [];
  const cell = "border border-[var(--slide-muted)] p-0";
  return (
    <EditorFrame selected={selected} onSelect={onSelect}>
      <div className="h-full w-full overflow-auto" style={{ ...fieldStyle, fontSize: 18 }}>
        <table className="w-full border-collapse">
          <thead>
            <tr>
              {headers.map((h, c) => (
                <th key={c} className={cn(cell, "font-semibold")} style={{ background: "var(--slide-bg-alt)" }}>
                  <input
                    className={cn(inputClass, "font-semibold")}
                    aria-label={`Header ${c + 1}`}
                    value={h}
                    onChange={(e) =>
                      onPatch({ ...block, headers: headers.map((x, i) => (i === c ? e.target.value : x)) }, `headers.${c}`)
                    }
                  />
                </th>
              ))}
              {selected && (
                <th className="editor-ui w-8" style={{ fontFamily: "Inter, system-ui, sans-serif" }}>
                  <ToolButton
                    title="Add column"
                    onClick={() =>
                      onPatch({
                        ...block,
                        headers: [...headers, `Column ${headers.length + 1}`],
                        rows: rows.map((r) => [...r, ""]),
                      })
                    }
                  >
                    <Plus className="h-3.5 w-3.5" />
                  </ToolButton>
                </th>
              )}
            </tr>
          </thead>
          <tbody>
            {rows.map((row, r) => (
              <tr key={r}>
                {row.map((value, c) => (
                  <td key={c} className={cell}>
                    <input
                      className={inputClass}
                      aria-label={`Row ${r + 1} cell ${c + 1}`}
                      value={value}
                      onChange={(e) =>
                        onPatch(
                          { ...block, rows: rows.map((x, i) => (i === r ? x.map((v, j) => (j === c ? e.target.value : v)) : x)) },
                          `rows.${r}.${c}`,
                        )
                      }
                    />
                  </td>
                ))}
                {selected && (
                  <td className="editor-ui w-8" style={{ fontFamily: "Inter, system-ui, sans-serif" }}>
                    <ToolButton title="Remove row" onClick={() => onPatch({ ...block, rows: rows.filter((_, i) => i !== r) })}>
                      <X className="h-3.5 w-3.5" />
                    </ToolButton>
                  </td>
                )}
              </tr>
            ))}
          </tbody>
        </table>
        {/* Kept in view at the bottom of the scrolling table, so a long table cannot push its controls away. */}
        {selected && (
          <div
            className="editor-ui sticky bottom-0 left-0 mt-1 flex flex-wrap gap-1 py-1"
            style={{ fontFamily: "Inter, system-ui, sans-serif", fontSize: 13, background: "var(--slide-bg)" }}
          >
            <ToolButton onClick={() => onPatch({ ...block, rows: [...rows, headers.map(() => "")] })}>
              <Plus className="h-3.5 w-3.5" /> Add row
            </ToolButton>
            {headers.map((_, c) => (
              <ToolButton
                key={c}
                title={`Remove column ${c + 1}`}
                onClick={() =>
                  onPatch({
                    ...block,
                    headers: headers.filter((__, i) => i !== c),
                    rows: rows.map((row) => row.filter((__, i) => i !== c)),
                  })
                }
              >
                <X className="h-3.5 w-3.5" /> col {c + 1}
              </ToolButton>
            ))}
          </div>
        )}
      </div>
    </EditorFrame>
  );
}

export function CodeEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"code">>) {
  return (
    <EditorFrame selected={selected} onSelect={onSelect}>
      {selected && (
        <Controls>
          <label className="flex items-center gap-1">
            Language
            <select
              className="rounded border bg-background px-1 py-0.5"
              value={block.language}
              onChange={(e) => onPatch({ ...block, language: e.target.value })}
            >
              {(CODE_LANGUAGES as readonly string[]).includes(block.language) ? null : (
                <option value={block.language}>{block.language}</option>
              )}
              {CODE_LANGUAGES.map((l) => (
                <option key={l} value={l}>
                  {l}
                </option>
              ))}
            </select>
          </label>
        </Controls>
      )}
      <textarea
        spellCheck={false}
        aria-label="Code"
        className="h-full w-full resize-none rounded-md p-3 outline-none"
        style={{ fontFamily: "var(--slide-font-mono)", fontSize: 16, background: "var(--slide-bg-alt)", color: "var(--slide-fg)" }}
        value={block.source}
        onChange={(e) => onPatch({ ...block, source: e.target.value }, "source")}
      />
    </EditorFrame>
  );
}
