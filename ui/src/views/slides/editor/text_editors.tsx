// The in-place editors of the text blocks: title, subtitle, paragraph, callout, bullets and quote.
import { AlertTriangle, CheckCircle2, CheckSquare, Info, Lightbulb, List, ListOrdered, Plus } from "lucide-react";
import { useRef } from "react";
import type { BlockOf, BulletItem } from "../../../api/types";
import { richTextToPlain } from "../../../lib/slides/rich_text";
import { RichTextEditable } from "./rich_text_editable";
import { Controls, EditorFrame, type EditorProps, fieldStyle, inputClass, ToolButton } from "./editor_frame";

export function TitleEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"title">>) {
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

export function SubtitleEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"subtitle">>) {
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

export function ParagraphEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"paragraph">>) {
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

export function CalloutEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"callout">>) {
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

export function BulletsEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"bullets">>) {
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

export function QuoteEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"quote">>) {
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
