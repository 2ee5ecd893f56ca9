// What the in-place block editors share: their props, the frame that selects a block, the controls shown
// above a selected block and their buttons, and the look of their fields.
import type { CSSProperties, ReactNode } from "react";
import type { SlideBlock, Theme } from "../../../api/types";
import { cn } from "../../../components/cn";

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
export function Controls({ children }: { children: ReactNode }) {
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

export function ToolButton({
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

export const fieldStyle: CSSProperties = { fontFamily: "var(--slide-font-body)", color: "var(--slide-fg)" };
export const inputClass = "w-full rounded border border-transparent bg-transparent px-1 outline-none focus:border-[var(--slide-accent)]";
