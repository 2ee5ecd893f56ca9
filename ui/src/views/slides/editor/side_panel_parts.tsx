// What the inspector's tabs share: their props, a titled section, the empty-state line and the look of a
// choice button.
import type { ReactNode } from "react";
import type { Slide, SlideBlock, SlideDeck, SlideLayout, Theme } from "../../../api/types";
import { cn } from "../../../components/cn";

export interface SlideInspectorProps {
  deck: SlideDeck;
  themes: Theme[];
  slide: Slide | null;
  workspaceId: string;
  /** Changes when the deck's stored snapshots change (a save, a restore): the History tab reloads. */
  historyRefresh: number;
  onPatchDeck: (edit: (draft: SlideDeck) => void) => void;
  /** `typing` names a field typed into, so one burst of typing is one undo step. */
  onPatchSlide: (slideId: string, edit: (draft: Slide) => void, typing?: string) => void;
  onAddBlock: (slideId: string, block: SlideBlock) => void;
  onChangeLayout: (slideId: string, layout: SlideLayout) => void;
  onRegenerate: (slideId: string, hint?: string) => Promise<void>;
  /** Keeps a rendered diagram in the slide; not an edit of its own, so no undo step. */
  onCacheSvg: (slideId: string, svg: string) => void;
}

export function InspectorSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-2">
      <h3 className="text-[10px] font-semibold uppercase tracking-wider text-muted-foreground">{title}</h3>
      {children}
    </section>
  );
}

export const Empty = ({ children }: { children: ReactNode }) => <p className="text-xs text-muted-foreground">{children}</p>;

export function choice(active: boolean) {
  return cn(
    "rounded-md border px-2 py-1.5 text-left text-xs hover:bg-accent",
    active && "border-primary bg-primary/10 ring-1 ring-primary",
  );
}
