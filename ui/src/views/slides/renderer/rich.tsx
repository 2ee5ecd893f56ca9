// What the drawn blocks share: the theme's three font stacks and rich text drawn sanitised.
import type { CSSProperties } from "react";
import { sanitizeRichText } from "../../../lib/slides/rich_text";

export const HEADING = "var(--slide-font-heading)";
export const BODY = "var(--slide-font-body)";
export const MONO = "var(--slide-font-mono)";

export function Rich({ as: Tag = "div", text, style }: { as?: "div" | "span" | "h1" | "p"; text: string; style?: CSSProperties }) {
  return <Tag style={style} dangerouslySetInnerHTML={{ __html: sanitizeRichText(text) }} />;
}
