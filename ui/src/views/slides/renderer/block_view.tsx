// One block of a slide, drawn by its kind.
import { memo, type ReactNode } from "react";
import type { SlideBlock, Theme } from "../../../api/types";
import { CodeBlock, StatsBlock, TableBlock } from "./data_blocks";
import { ImageBlock } from "./image_block";
import { BulletsBlock, CalloutBlock, ParagraphBlock, QuoteBlock, SubtitleBlock, TitleBlock } from "./text_blocks";

export interface BlockProps {
  block: SlideBlock;
  layout: string;
  theme: Theme;
  editing?: boolean;
}

export function BlockView({ block, layout, theme, editing = false }: BlockProps): ReactNode {
  return <BlockContent block={block} layout={layout} theme={theme} editing={editing} />;
}

/** One block, drawn again only when its own object, the layout or the theme changes (an edit keeps the
 * objects of the blocks it did not touch). */
const BlockContent = memo(function BlockContent({ block, layout, theme, editing = false }: BlockProps): ReactNode {
  switch (block.kind) {
    case "title":
      return <TitleBlock block={block} layout={layout} theme={theme} editing={editing} />;
    case "subtitle":
      return <SubtitleBlock block={block} />;
    case "paragraph":
      return <ParagraphBlock block={block} />;
    case "bullets":
      return <BulletsBlock block={block} />;
    case "stats":
      return <StatsBlock block={block} />;
    case "quote":
      return <QuoteBlock block={block} />;
    case "table":
      return <TableBlock block={block} />;
    case "code":
      return <CodeBlock block={block} />;
    case "image":
      return <ImageBlock block={block} editing={editing} />;
    case "callout":
      return <CalloutBlock block={block} />;
    case "spacer":
      return <div data-block="spacer" style={{ height: `${Number(block.height_pct) || 0}%` }} />;
    case "columns":
      return null;
    default:
      return (
        <div data-block="unsupported" style={{ border: "1px dashed var(--slide-muted)", padding: 8 }}>
          Unsupported block kind.
        </div>
      );
  }
});
