// The blocks of text: title, subtitle, paragraph, bullets, quote and callout.
import { CircleCheck, Info, Lightbulb, Quote, TriangleAlert, type LucideIcon } from "lucide-react";
import type { CSSProperties } from "react";
import type { BlockOf, Theme } from "../../../api/types";
import { BODY, HEADING, Rich } from "./rich";

const BIG_TITLE_LAYOUTS = new Set(["title_slide", "section_header", "image_full"]);
const TONE: Record<string, { icon: LucideIcon; color: string }> = {
  info: { icon: Info, color: "var(--slide-accent)" },
  success: { icon: CircleCheck, color: "var(--slide-success)" },
  warn: { icon: TriangleAlert, color: "var(--slide-warn)" },
  insight: { icon: Lightbulb, color: "var(--slide-accent)" },
};
const BULLET_MARKS = ["•", "◦", "▪"];

export function TitleBlock({ block, layout, theme, editing }: { block: BlockOf<"title">; layout: string; theme: Theme; editing: boolean }) {
  const scale = Number(theme.typography?.scale) || 1;
  const size = (BIG_TITLE_LAYOUTS.has(layout) ? 60 : 36) * scale;
  const accent = theme.decoration?.title_accent ?? "none";
  const empty = !block.text;
  const headingStyle: CSSProperties = {
    fontFamily: HEADING,
    fontWeight: "var(--slide-heading-weight)" as CSSProperties["fontWeight"],
    fontSize: size,
    lineHeight: 1.05,
    margin: 0,
    color: "var(--slide-primary)",
    opacity: empty ? 0.5 : undefined,
  };
  // An empty title's placeholder is for the person editing; the audience sees an empty heading.
  const heading = empty ? (
    <h1 style={headingStyle}>{editing ? "Untitled slide" : ""}</h1>
  ) : (
    <Rich as="h1" text={block.text} style={headingStyle} />
  );
  return (
    <div data-block="title" style={{ display: "flex", alignItems: "center", gap: 12, height: "100%" }}>
      {accent === "left_bar" && (
        <div style={{ width: 5, alignSelf: "stretch", borderRadius: 9999, background: "var(--slide-title-accent)" }} />
      )}
      <div style={{ display: "flex", flexDirection: "column", minWidth: 0 }}>
        {accent === "accent_block" && (
          <span
            style={{
              alignSelf: "flex-start",
              padding: "2px 8px",
              fontSize: 10,
              letterSpacing: "0.08em",
              textTransform: "uppercase",
              fontWeight: 700,
              background: "var(--slide-title-accent)",
              color: "var(--slide-bg)",
              borderRadius: 9999,
              marginBottom: 8,
            }}
          >
            {block.level === 1 ? "Section" : "Detail"}
          </span>
        )}
        {heading}
        {accent === "underline" && (
          <div style={{ width: 56, height: 3, marginTop: 8, borderRadius: 9999, background: "var(--slide-title-accent)" }} />
        )}
      </div>
    </div>
  );
}

export function SubtitleBlock({ block }: { block: BlockOf<"subtitle"> }) {
  return (
    <div data-block="subtitle">
      <Rich text={block.text} style={{ fontSize: 22, color: "var(--slide-muted)", fontFamily: BODY }} />
    </div>
  );
}

export function ParagraphBlock({ block }: { block: BlockOf<"paragraph"> }) {
  const quote = block.emphasis === "quote";
  return (
    <div data-block="paragraph">
      <Rich
        as="p"
        text={block.text}
        style={{
          margin: 0,
          fontFamily: BODY,
          color: "var(--slide-fg)",
          lineHeight: 1.45,
          fontSize: block.emphasis === "lead" ? 22 : 18,
          fontStyle: quote ? "italic" : undefined,
          borderLeft: quote ? "3px solid var(--slide-accent)" : undefined,
          paddingLeft: quote ? 12 : undefined,
        }}
      />
    </div>
  );
}

export function BulletsBlock({ block }: { block: BlockOf<"bullets"> }) {
  return (
    <ul
      data-block="bullets"
      style={{ listStyle: "none", margin: 0, padding: 0, fontSize: 18, fontFamily: BODY, color: "var(--slide-fg)" }}
    >
      {(block.items ?? []).map((item, i) => {
        const depth = Math.min(2, Math.max(0, Math.trunc(Number(item.depth) || 0)));
        const mark = block.style === "number" ? `${i + 1}.` : block.style === "check" ? "✓" : BULLET_MARKS[depth];
        return (
          <li
            key={i}
            style={{
              display: "flex",
              gap: 10,
              alignItems: "flex-start",
              paddingLeft: depth * 24,
              marginBottom: 4,
              lineHeight: 1.4,
            }}
          >
            <span style={{ color: "var(--slide-accent)", fontWeight: 700, minWidth: 16, textAlign: "center" }}>
              {mark}
            </span>
            <Rich as="span" text={item.text} />
          </li>
        );
      })}
    </ul>
  );
}

export function QuoteBlock({ block }: { block: BlockOf<"quote"> }) {
  return (
    <div
      data-block="quote"
      style={{ display: "flex", flexDirection: "column", justifyContent: "center", alignItems: "flex-start", gap: 16, height: "100%" }}
    >
      <Quote size={36} color="var(--slide-accent)" />
      <Rich
        as="p"
        text={block.text}
        style={{ fontFamily: HEADING, fontWeight: 600, fontSize: 36, lineHeight: 1.25, color: "var(--slide-primary)", margin: 0 }}
      />
      {block.attribution && (
        <div style={{ fontStyle: "normal", fontSize: 16, color: "var(--slide-muted)" }}>— {block.attribution}</div>
      )}
    </div>
  );
}

export function CalloutBlock({ block }: { block: BlockOf<"callout"> }) {
  const tone = TONE[block.tone] ?? TONE.info;
  const Icon = tone.icon;
  return (
    <div
      data-block="callout"
      data-tone={block.tone}
      style={{
        display: "flex",
        gap: 12,
        padding: 14,
        borderRadius: "var(--slide-radius)",
        border: `1px solid ${tone.color}`,
        background: "color-mix(in srgb, var(--slide-bg) 80%, transparent)",
        color: "var(--slide-fg)",
        fontFamily: BODY,
      }}
    >
      <Icon size={20} color={tone.color} style={{ flexShrink: 0 }} />
      <Rich text={block.text} />
    </div>
  );
}
