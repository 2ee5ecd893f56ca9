// SlideThumbnail: a schematic of a slide for the slide list (title, three bars, an accent chip).
import { memo, useMemo, type CSSProperties } from "react";
import type { Slide, SlideDeck, Theme } from "../../../api/types";
import { aspectDimensions } from "../../../lib/slides/geometry";
import { sanitizeRichText } from "../../../lib/slides/rich_text";
import { themeCssVariables } from "../../../lib/slides/theme_vars";

export interface SlideThumbnailProps {
  slide: Slide;
  deck: Pick<SlideDeck, "aspect_ratio">;
  theme: Theme;
}

function firstTitle(slide: Slide): string {
  for (const b of slide.blocks ?? []) if (b.kind === "title") return b.text ?? "";
  return "";
}

function SlideThumbnailImpl({ slide, deck, theme }: SlideThumbnailProps) {
  const dims = aspectDimensions(deck.aspect_ratio);
  const vars = useMemo(() => themeCssVariables(theme), [theme]);
  const title = sanitizeRichText(firstTitle(slide));
  const bar = (width: string): CSSProperties => ({ height: 3, width, borderRadius: 9999, background: theme.palette?.muted });
  return (
    <div
      data-thumbnail={slide.id}
      style={{
        ...(vars as CSSProperties),
        aspectRatio: `${dims.widthPx} / ${dims.heightPx}`,
        position: "relative",
        width: "100%",
        borderRadius: 6,
        border: `1px solid ${theme.palette?.muted ?? "transparent"}`,
        background: theme.palette?.bg,
        overflow: "hidden",
      }}
    >
      <div
        style={{
          position: "absolute",
          left: "6%",
          right: "6%",
          top: "14%",
          fontSize: 8,
          fontWeight: 700,
          lineHeight: 1.15,
          color: theme.palette?.primary,
          fontFamily: "var(--slide-font-heading)",
          display: "-webkit-box",
          WebkitLineClamp: 2,
          WebkitBoxOrient: "vertical",
          overflow: "hidden",
        }}
        dangerouslySetInnerHTML={{ __html: title || "Untitled" }}
      />
      <div style={{ position: "absolute", left: "6%", right: "6%", bottom: "10%", display: "flex", flexDirection: "column", gap: 3 }}>
        <div style={bar("50%")} />
        <div style={bar("75%")} />
        <div style={bar("66.7%")} />
      </div>
      <div
        style={{
          position: "absolute",
          top: "3%",
          right: "3%",
          width: 14,
          height: 6,
          borderRadius: 3,
          background: theme.palette?.accent,
        }}
      />
    </div>
  );
}

/** Whether a thumbnail draws the same: the deck is only read for its aspect ratio, and a deck edit (a
 * keystroke on another slide) makes a new deck object while the other slides keep theirs. */
export function sameThumbnail(a: SlideThumbnailProps, b: SlideThumbnailProps): boolean {
  return a.slide === b.slide && a.theme === b.theme && a.deck.aspect_ratio === b.deck.aspect_ratio;
}

export const SlideThumbnail = memo(SlideThumbnailImpl, sameThumbnail);
