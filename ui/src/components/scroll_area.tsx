// ScrollArea: a scroll container with a slim rounded thumb (the accessible primitive's own scroll bars).
import * as ScrollPrimitive from "@radix-ui/react-scroll-area";
import type { ComponentProps, Ref } from "react";
import { cn } from "./cn";

export interface ScrollAreaProps extends ComponentProps<typeof ScrollPrimitive.Root> {
  /** Ref of the scrolling viewport (to scroll it or read its position). */
  viewportRef?: Ref<HTMLDivElement>;
  viewportClassName?: string;
}

export function ScrollArea({ className, children, viewportRef, viewportClassName, ...rest }: ScrollAreaProps) {
  return (
    <ScrollPrimitive.Root className={cn("relative overflow-hidden", className)} {...rest}>
      <ScrollPrimitive.Viewport ref={viewportRef} className={cn("h-full w-full rounded-[inherit]", viewportClassName)}>
        {children}
      </ScrollPrimitive.Viewport>
      <ScrollBar orientation="vertical" />
      <ScrollBar orientation="horizontal" />
      <ScrollPrimitive.Corner />
    </ScrollPrimitive.Root>
  );
}

function ScrollBar({ orientation }: { orientation: "vertical" | "horizontal" }) {
  return (
    <ScrollPrimitive.Scrollbar
      orientation={orientation}
      className={cn(
        "flex touch-none select-none p-px transition-colors",
        orientation === "vertical" ? "h-full w-2" : "h-2 flex-col",
      )}
    >
      <ScrollPrimitive.Thumb className="relative flex-1 rounded-full bg-muted-foreground/20 hover:bg-muted-foreground/35" />
    </ScrollPrimitive.Scrollbar>
  );
}
