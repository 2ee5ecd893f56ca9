// Tooltip: a small popover label on hover or focus. Each tooltip carries its own provider, so it works
// anywhere (tests included); the shell's TooltipProvider only sets the shared delay.
import * as TooltipPrimitive from "@radix-ui/react-tooltip";
import type { ReactElement, ReactNode } from "react";

export const TooltipProvider = TooltipPrimitive.Provider;

export interface TooltipProps {
  content: ReactNode;
  side?: "top" | "right" | "bottom" | "left";
  /** The element that shows the tooltip (must accept a ref and event handlers). */
  children: ReactElement;
  /** When true the tooltip is not shown at all. */
  disabled?: boolean;
}

export function Tooltip({ content, side = "top", children, disabled }: TooltipProps) {
  if (disabled || content === null || content === undefined || content === "") return children;
  return (
    <TooltipPrimitive.Provider delayDuration={300}>
      <TooltipPrimitive.Root>
        <TooltipPrimitive.Trigger asChild>{children}</TooltipPrimitive.Trigger>
        <TooltipPrimitive.Portal>
          <TooltipPrimitive.Content
            side={side}
            sideOffset={6}
            className="tovik-menu z-[90] max-w-xs rounded-md border bg-popover px-2 py-1 text-xs text-popover-foreground shadow-mid"
          >
            {content}
          </TooltipPrimitive.Content>
        </TooltipPrimitive.Portal>
      </TooltipPrimitive.Root>
    </TooltipPrimitive.Provider>
  );
}
