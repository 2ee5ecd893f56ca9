// A contentEditable field for slide rich text: only b, i, u and br survive an input, a paste inserts the
// clipboard's plain text, and the field reloads its content only when the text comes from elsewhere (another
// slide, undo, a regeneration), never from its own typing, so the caret stays where it is.
import { type FocusEvent, type KeyboardEvent, useLayoutEffect, useRef } from "react";
import { escapeHtml, sanitizeRichText } from "../../../lib/slides/rich_text";

/** Plain text as rich text: escaped, each line break a br. */
export function plainToRichText(text: string): string {
  return escapeHtml(text).replace(/\r?\n/g, "<br>");
}

/** The markup a paste of `text` inserts: line breaks kept in a multiline field, spaces in a single line. */
export function pastedRichText(text: string, multiline: boolean): string {
  if (multiline) return plainToRichText(text);
  return text
    .replace(/\r?\n/g, " ")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;");
}

export interface RichTextEditableProps {
  html: string;
  revision?: number;
  placeholder?: string;
  multiline?: boolean;
  className?: string;
  style?: React.CSSProperties;
  ariaLabel?: string;
  onChange: (html: string) => void;
  onKeyDown?: (e: KeyboardEvent<HTMLDivElement>) => void;
  onBlur?: (e: FocusEvent<HTMLDivElement>) => void;
  onFocus?: (e: FocusEvent<HTMLDivElement>) => void;
}

export function RichTextEditable({
  html,
  revision = 0,
  placeholder,
  multiline = false,
  className,
  style,
  ariaLabel,
  onChange,
  onKeyDown,
  onBlur,
  onFocus,
}: RichTextEditableProps) {
  const ref = useRef<HTMLDivElement>(null);
  const lastSent = useRef<string | null>(null);
  const lastRevision = useRef<number | null>(null);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    if (lastRevision.current !== revision || html !== lastSent.current) {
      // Stored text is sanitised again before it becomes markup of the page.
      el.innerHTML = sanitizeRichText(html);
      lastSent.current = html;
      lastRevision.current = revision;
      el.dataset.empty = el.textContent === "" ? "true" : "false";
    }
  }, [html, revision]);

  const emit = () => {
    const el = ref.current;
    if (!el) return;
    const clean = sanitizeRichText(el.innerHTML);
    el.dataset.empty = el.textContent === "" ? "true" : "false";
    lastSent.current = clean;
    onChange(clean);
  };

  return (
    <div
      ref={ref}
      role="textbox"
      aria-multiline={multiline}
      aria-label={ariaLabel}
      data-placeholder={placeholder}
      contentEditable
      suppressContentEditableWarning
      spellCheck
      className={`rich-editable outline-none ${className ?? ""}`}
      style={style}
      onInput={emit}
      onPaste={(e) => {
        e.preventDefault();
        const text = e.clipboardData.getData("text/plain");
        if (!text) return;
        document.execCommand("insertHTML", false, pastedRichText(text, multiline));
        emit();
      }}
      onKeyDown={(e) => {
        onKeyDown?.(e);
        if (!multiline && e.key === "Enter" && !e.defaultPrevented) {
          e.preventDefault();
          e.currentTarget.blur();
        }
      }}
      onBlur={onBlur}
      onFocus={onFocus}
    />
  );
}
