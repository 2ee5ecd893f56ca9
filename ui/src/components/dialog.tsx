// Dialog: a dimmed, blurred overlay with a centred panel (at most 32 rem wide unless the caller widens it)
// and a "Close" button at the top right; header, footer, title and description parts.
import * as DialogPrimitive from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import type { ComponentProps, HTMLAttributes } from "react";
import { cn } from "./cn";

export const Dialog = DialogPrimitive.Root;
export const DialogTrigger = DialogPrimitive.Trigger;
export const DialogClose = DialogPrimitive.Close;
export const DialogPortal = DialogPrimitive.Portal;

export function DialogOverlay({ className, ...rest }: ComponentProps<typeof DialogPrimitive.Overlay>) {
  return (
    <DialogPrimitive.Overlay
      className={cn("tovik-overlay fixed inset-0 z-50 bg-black/45 backdrop-blur-[2px]", className)}
      {...rest}
    />
  );
}

export interface DialogContentProps extends ComponentProps<typeof DialogPrimitive.Content> {
  /** Leaves out the close button at the top right. */
  hideClose?: boolean;
}

/**
 * An Escape pressed in an open drop-down list (a combobox that shows its list) closes that list only. The
 * dialog hears Escape on the whole document before the field does, so it has to step aside itself.
 */
function escapeBelongsToOpenList(target: EventTarget | null): boolean {
  return (
    target instanceof Element &&
    target.getAttribute("role") === "combobox" &&
    target.getAttribute("aria-expanded") === "true"
  );
}

export function DialogContent({ className, children, hideClose, onEscapeKeyDown, ...rest }: DialogContentProps) {
  return (
    <DialogPortal>
      <DialogOverlay />
      <DialogPrimitive.Content
        className={cn(
          "tovik-dialog fixed left-1/2 top-1/2 z-50 grid outline-none max-h-[calc(100vh-2rem)] w-[calc(100vw-2rem)] max-w-lg -translate-x-1/2 -translate-y-1/2 gap-4 overflow-y-auto rounded-xl border bg-background p-6 shadow-high",
          className,
        )}
        onEscapeKeyDown={(event) => {
          if (escapeBelongsToOpenList(event.target)) event.preventDefault();
          onEscapeKeyDown?.(event);
        }}
        {...rest}
      >
        {children}
        {!hideClose && (
          <DialogPrimitive.Close
            aria-label="Close"
            className="press absolute right-3.5 top-3.5 rounded-md p-1 text-muted-foreground opacity-80 hover:bg-accent hover:text-foreground hover:opacity-100 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          >
            <X className="size-4" aria-hidden />
          </DialogPrimitive.Close>
        )}
      </DialogPrimitive.Content>
    </DialogPortal>
  );
}

export function DialogHeader({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn("flex flex-col gap-1.5 text-left", className)} {...rest} />;
}

export function DialogFooter({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn("flex flex-col-reverse gap-2 sm:flex-row sm:justify-end", className)} {...rest} />;
}

export function DialogTitle({ className, ...rest }: ComponentProps<typeof DialogPrimitive.Title>) {
  return (
    <DialogPrimitive.Title className={cn("text-lg font-semibold leading-none tracking-tight", className)} {...rest} />
  );
}

export function DialogDescription({ className, ...rest }: ComponentProps<typeof DialogPrimitive.Description>) {
  return <DialogPrimitive.Description className={cn("text-sm text-muted-foreground", className)} {...rest} />;
}
