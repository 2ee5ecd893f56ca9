// The in-place editors laid over a slide's blocks. An editor never changes its block: it builds a new block
// and hands it to onPatch. Typing passes the name of the field typed into, so the store turns one burst of
// typing into one undo step; every discrete edit (a button, a key command, an upload) is one step.
import {
  AlertTriangle,
  CheckCircle2,
  CheckSquare,
  Info,
  Lightbulb,
  List,
  ListOrdered,
  Loader2,
  Minus,
  Plus,
  TrendingDown,
  TrendingUp,
  Upload,
  X,
} from "lucide-react";
import { type CSSProperties, type ReactNode, useRef, useState } from "react";
import type { BlockOf, BulletItem, SlideBlock, Theme } from "../../../api/types";
import { cn } from "../../../components/cn";
import { imageSourceUrl, richTextToPlain, sanitizeRichText, shownImageUrl } from "../../../lib/slides/rich_text";
import { plainToRichText, RichTextEditable } from "./rich_text_editable";

export const IMAGE_CAP_BYTES = 4 * 1024 * 1024;
export const CODE_LANGUAGES = [
  "text", "javascript", "typescript", "python", "rust", "go", "java", "json", "yaml", "bash", "sql", "html", "css",
] as const;

export interface EditorProps<B extends SlideBlock = SlideBlock> {
  block: B;
  selected: boolean;
  /** `typing` names the field typed into; absent for a discrete edit. */
  onPatch: (block: SlideBlock, typing?: string) => void;
  onSelect: () => void;
  theme?: Theme;
}

export function EditorFrame({
  selected,
  onSelect,
  children,
  className,
}: {
  selected: boolean;
  onSelect: () => void;
  children: ReactNode;
  className?: string;
}) {
  return (
    <div
      data-editor-frame=""
      data-selected={selected ? "true" : "false"}
      onPointerDown={onSelect}
      className={cn(
        "relative h-full w-full rounded-md",
        selected ? "ring-2 ring-primary" : "ring-primary/30 hover:ring-1",
        className,
      )}
    >
      {children}
    </div>
  );
}

/** Controls shown above a selected block, drawn at a readable size whatever the slide's scale. */
function Controls({ children }: { children: ReactNode }) {
  return (
    <div
      className="editor-ui absolute bottom-full left-0 z-10 mb-1 flex flex-wrap items-center gap-1 rounded-md border bg-popover p-1 text-xs text-popover-foreground shadow"
      style={{ fontFamily: "Inter, system-ui, sans-serif", fontSize: 13 }}
      onPointerDown={(e) => e.stopPropagation()}
    >
      {children}
    </div>
  );
}

function ToolButton({
  active,
  title,
  onClick,
  children,
  disabled,
}: {
  active?: boolean;
  title?: string;
  onClick: () => void;
  children: ReactNode;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      aria-pressed={active}
      disabled={disabled}
      onClick={onClick}
      className={cn(
        "inline-flex h-7 items-center gap-1 rounded px-2 hover:bg-accent disabled:opacity-50",
        active && "bg-primary text-primary-foreground hover:bg-primary",
      )}
    >
      {children}
    </button>
  );
}

const fieldStyle: CSSProperties = { fontFamily: "var(--slide-font-body)", color: "var(--slide-fg)" };
const inputClass = "w-full rounded border border-transparent bg-transparent px-1 outline-none focus:border-[var(--slide-accent)]";

function TitleEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"title">>) {
  const size = block.level === 1 ? 44 : block.level === 2 ? 34 : 28;
  return (
    <EditorFrame selected={selected} onSelect={onSelect}>
      <RichTextEditable
        html={block.text}
        placeholder="Slide title"
        ariaLabel="Slide title"
        onChange={(text) => onPatch({ ...block, text }, "text")}
        style={{
          fontFamily: "var(--slide-font-heading)",
          fontWeight: "var(--slide-heading-weight)" as unknown as number,
          fontSize: size,
          lineHeight: 1.15,
          color: "var(--slide-fg)",
        }}
        className="h-full w-full"
      />
    </EditorFrame>
  );
}

function SubtitleEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"subtitle">>) {
  return (
    <EditorFrame selected={selected} onSelect={onSelect}>
      <RichTextEditable
        html={block.text}
        placeholder="Subtitle"
        ariaLabel="Subtitle"
        onChange={(text) => onPatch({ ...block, text }, "text")}
        style={{ ...fieldStyle, fontSize: 22, color: "var(--slide-muted)" }}
        className="h-full w-full"
      />
    </EditorFrame>
  );
}

function ParagraphEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"paragraph">>) {
  const emphasis = block.emphasis ?? "normal";
  return (
    <EditorFrame selected={selected} onSelect={onSelect}>
      {selected && (
        <Controls>
          {(
            [
              ["normal", "Body"],
              ["lead", "Lead"],
              ["quote", "Quote"],
            ] as const
          ).map(([value, label]) => (
            <ToolButton key={value} active={emphasis === value} onClick={() => onPatch({ ...block, emphasis: value })}>
              {label}
            </ToolButton>
          ))}
        </Controls>
      )}
      <RichTextEditable
        html={block.text}
        multiline
        placeholder="Paragraph text"
        ariaLabel="Paragraph"
        onChange={(text) => onPatch({ ...block, text }, "text")}
        style={{ ...fieldStyle, fontSize: emphasis === "lead" ? 22 : 18, lineHeight: 1.45 }}
        className="h-full w-full overflow-auto"
      />
    </EditorFrame>
  );
}

const TONES = [
  ["info", Info],
  ["success", CheckCircle2],
  ["warn", AlertTriangle],
  ["insight", Lightbulb],
] as const;

function CalloutEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"callout">>) {
  const tone = block.tone ?? "info";
  return (
    <EditorFrame selected={selected} onSelect={onSelect}>
      {selected && (
        <Controls>
          {TONES.map(([value, Icon]) => (
            <ToolButton key={value} title={value} active={tone === value} onClick={() => onPatch({ ...block, tone: value })}>
              <Icon className="h-3.5 w-3.5" />
            </ToolButton>
          ))}
        </Controls>
      )}
      <RichTextEditable
        html={block.text}
        multiline
        placeholder="Callout body"
        ariaLabel="Callout"
        onChange={(text) => onPatch({ ...block, text }, "text")}
        style={{ ...fieldStyle, fontSize: 18 }}
        className="h-full w-full overflow-auto"
      />
    </EditorFrame>
  );
}

const BULLET_MARKS = ["•", "◦", "▪"];
const clampDepth = (d: number) => Math.min(2, Math.max(0, Math.trunc(Number(d) || 0)));

function BulletsEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"bullets">>) {
  const items = block.items ?? [];
  const style = block.style ?? "disc";
  // Key commands move the focus; the new field is reached after the patch is drawn.
  const focusNext = useRef<number | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const setItems = (next: BulletItem[], typing?: string) => onPatch({ ...block, items: next }, typing);
  const focusAt = (i: number) => {
    focusNext.current = i;
    requestAnimationFrame(() => {
      const fields = list.current?.querySelectorAll<HTMLElement>("[role=textbox]");
      fields?.[Math.min(i, fields.length - 1)]?.focus();
    });
  };
  return (
    <EditorFrame selected={selected} onSelect={onSelect}>
      {selected && (
        <Controls>
          {(
            [
              ["disc", List],
              ["number", ListOrdered],
              ["check", CheckSquare],
            ] as const
          ).map(([value, Icon]) => (
            <ToolButton key={value} title={value} active={style === value} onClick={() => onPatch({ ...block, style: value })}>
              <Icon className="h-3.5 w-3.5" />
            </ToolButton>
          ))}
          <ToolButton
            onClick={() => setItems([...items, { text: "", depth: clampDepth(items[items.length - 1]?.depth ?? 0), icon: null }])}
          >
            <Plus className="h-3.5 w-3.5" /> Add bullet
          </ToolButton>
        </Controls>
      )}
      <div ref={list} className="h-full w-full overflow-auto" style={{ ...fieldStyle, fontSize: 18 }}>
        {items.map((item, i) => {
          const depth = clampDepth(item.depth);
          const mark = style === "number" ? `${i + 1}.` : style === "check" ? "✓" : BULLET_MARKS[depth];
          return (
            <div key={i} className="flex items-start gap-2.5" style={{ paddingLeft: depth * 24, marginBottom: 4, lineHeight: 1.4 }}>
              <span style={{ color: "var(--slide-accent)", fontWeight: 700, minWidth: 16, textAlign: "center" }}>{mark}</span>
              <RichTextEditable
                html={item.text}
                placeholder="Bullet text"
                ariaLabel={`Bullet ${i + 1}`}
                className="min-w-0 flex-1"
                onChange={(text) => setItems(items.map((it, k) => (k === i ? { ...it, text } : it)), `items.${i}`)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") {
                    e.preventDefault();
                    const next = items.slice();
                    next.splice(i + 1, 0, { text: "", depth, icon: null });
                    setItems(next);
                    focusAt(i + 1);
                  } else if (e.key === "Tab") {
                    e.preventDefault();
                    const d = clampDepth(depth + (e.shiftKey ? -1 : 1));
                    setItems(items.map((it, k) => (k === i ? { ...it, depth: d } : it)));
                  } else if (e.key === "Backspace" && richTextToPlain(item.text) === "" && e.currentTarget.textContent === "") {
                    e.preventDefault();
                    if (items.length === 1) setItems([{ text: "", depth: 0, icon: null }]);
                    else {
                      setItems(items.filter((_, k) => k !== i));
                      focusAt(Math.max(0, i - 1));
                    }
                  }
                }}
              />
            </div>
          );
        })}
      </div>
    </EditorFrame>
  );
}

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

function ColumnsEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"columns">>) {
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

const TRENDS = [
  ["up", TrendingUp],
  ["flat", Minus],
  ["down", TrendingDown],
] as const;

function StatsEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"stats">>) {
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

function QuoteEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"quote">>) {
  return (
    <EditorFrame selected={selected} onSelect={onSelect}>
      <div className="flex h-full w-full flex-col gap-3" style={fieldStyle}>
        <RichTextEditable
          html={block.text}
          multiline
          placeholder="Pull quote"
          ariaLabel="Quote"
          onChange={(text) => onPatch({ ...block, text }, "text")}
          style={{ fontSize: 32, fontWeight: 600, lineHeight: 1.3, fontFamily: "var(--slide-font-heading)" }}
          className="min-h-0 flex-1 overflow-auto"
        />
        <input
          className={inputClass}
          style={{ fontSize: 18, color: "var(--slide-muted)" }}
          placeholder="Attribution (optional)"
          aria-label="Attribution"
          value={block.attribution ?? ""}
          onChange={(e) => onPatch({ ...block, attribution: e.target.value === "" ? null : e.target.value }, "attribution")}
        />
      </div>
    </EditorFrame>
  );
}

function TableEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"table">>) {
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

function CodeEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"code">>) {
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

/** Reads an image file into a data-URL source; refuses files over the 4 MB cap. */
export async function readImageFile(file: File): Promise<{ mime: string; base64: string }> {
  if (file.size > IMAGE_CAP_BYTES) throw new Error(`${file.name} exceeds the 4 MB cap. Use a smaller image.`);
  const url = await new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ""));
    reader.onerror = () => reject(reader.error ?? new Error("read failed"));
    reader.readAsDataURL(file);
  });
  const comma = url.indexOf(",");
  const head = comma >= 0 ? url.slice(0, comma) : url;
  return { mime: head.replace(/^data:/, "").replace(/;base64$/, ""), base64: comma >= 0 ? url.slice(comma + 1) : "" };
}

function ImageEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"image">>) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const picker = useRef<HTMLInputElement>(null);
  // The window shows only pictures held in the deck; a web address or a workspace path shows nothing.
  const address = shownImageUrl(block.src);
  const unshown = !address && imageSourceUrl(block.src) !== null;

  const upload = async (file: File) => {
    setBusy(true);
    setError(null);
    try {
      const { mime, base64 } = await readImageFile(file);
      onPatch({ ...block, src: { type: "data_url", mime, base64 } });
    } catch (err) {
      setError(err instanceof Error ? err.message : String(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <EditorFrame selected={selected} onSelect={onSelect}>
      <div
        className="relative flex h-full w-full flex-col"
        onDragOver={(e) => e.preventDefault()}
        onDrop={(e) => {
          e.preventDefault();
          const file = e.dataTransfer.files?.[0];
          if (file) void upload(file);
        }}
      >
        <div className="min-h-0 flex-1 overflow-hidden rounded-md">
          {block.src?.type === "ai_suggestion" ? (
            <div className="flex h-full flex-col items-center justify-center gap-2 rounded-md border-2 border-dashed border-[var(--slide-muted)] p-4 text-center" style={{ ...fieldStyle, fontSize: 18 }}>
              <span className="font-semibold">AI suggestion</span>
              <span style={{ color: "var(--slide-muted)" }}>“{block.src.query}”</span>
              <span style={{ color: "var(--slide-muted)", fontSize: 14 }}>Drop or upload an image file.</span>
            </div>
          ) : address ? (
            <img src={address} alt={block.alt} className="h-full w-full object-cover" />
          ) : (
            <div className="flex h-full items-center justify-center rounded-md border-2 border-dashed border-[var(--slide-muted)] p-4 text-center" style={fieldStyle}>
              {unshown ? "This image address can't be shown. Only uploaded images are supported." : "No image source"}
            </div>
          )}
        </div>
        {selected && (
          <div
            className="editor-ui absolute right-0 top-full z-10 mt-1 flex w-72 flex-col gap-1 rounded-md border bg-popover p-2 text-popover-foreground shadow"
            style={{ fontFamily: "Inter, system-ui, sans-serif", fontSize: 13 }}
            onPointerDown={(e) => e.stopPropagation()}
          >
            <div className="flex gap-1">
              <ToolButton disabled={busy} onClick={() => picker.current?.click()}>
                {busy ? <Loader2 className="h-3.5 w-3.5 animate-spin" /> : <Upload className="h-3.5 w-3.5" />} Upload
              </ToolButton>
              <input
                ref={picker}
                type="file"
                accept="image/*"
                hidden
                aria-label="Image file"
                onChange={(e) => {
                  const file = e.target.files?.[0];
                  e.target.value = "";
                  if (file) void upload(file);
                }}
              />
            </div>
            <p className="text-muted-foreground" data-testid="image-upload-only">
              Only uploaded images are supported; web addresses can't be shown.
            </p>
            <input
              className="rounded border bg-background px-2 py-0.5"
              placeholder="Alt text (required for accessibility)"
              aria-label="Alt text"
              value={block.alt}
              onChange={(e) => onPatch({ ...block, alt: e.target.value }, "alt")}
            />
            <input
              className="rounded border bg-background px-2 py-0.5"
              placeholder="Caption (optional)"
              aria-label="Caption"
              value={block.caption ?? ""}
              onChange={(e) => onPatch({ ...block, caption: e.target.value === "" ? null : e.target.value }, "caption")}
            />
            {error && <p className="text-red-600" role="alert">{error}</p>}
            {block.alt.trim() === "" && (
              <p className="text-amber-600">Add alt text before saving so screen readers can describe this image.</p>
            )}
          </div>
        )}
      </div>
    </EditorFrame>
  );
}

function SpacerEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"spacer">>) {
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

export function BlockEditor(props: EditorProps) {
  const { block } = props;
  switch (block.kind) {
    case "title":
      return <TitleEditor {...props} block={block} />;
    case "subtitle":
      return <SubtitleEditor {...props} block={block} />;
    case "paragraph":
      return <ParagraphEditor {...props} block={block} />;
    case "callout":
      return <CalloutEditor {...props} block={block} />;
    case "bullets":
      return <BulletsEditor {...props} block={block} />;
    case "columns":
      return <ColumnsEditor {...props} block={block} />;
    case "stats":
      return <StatsEditor {...props} block={block} />;
    case "quote":
      return <QuoteEditor {...props} block={block} />;
    case "table":
      return <TableEditor {...props} block={block} />;
    case "code":
      return <CodeEditor {...props} block={block} />;
    case "image":
      return <ImageEditor {...props} block={block} />;
    case "spacer":
      return <SpacerEditor {...props} block={block} />;
    default:
      return null;
  }
}
