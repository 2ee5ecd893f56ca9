// Tabs on the accessible tabs primitive. TabsList draws its list twice in one grid cell: the real list and
// an inert copy in the active look, clipped to the active tab, so the highlight glides between tabs.
import * as TabsPrimitive from "@radix-ui/react-tabs";
import {
  Children,
  cloneElement,
  isValidElement,
  useLayoutEffect,
  useRef,
  useState,
  type ComponentProps,
  type ReactElement,
  type ReactNode,
} from "react";
import { cn } from "./cn";

export const Tabs = TabsPrimitive.Root;

const LIST =
  "inline-flex h-9 items-center justify-center rounded-lg border border-border/60 bg-muted/60 p-1 text-muted-foreground";
const TRIGGER =
  "inline-flex items-center justify-center gap-1.5 whitespace-nowrap rounded-md px-3 py-1 text-sm font-medium transition-colors duration-[var(--duration-base)] ease-[var(--ease-out)] [&_svg]:size-4";
const ACTIVE = "bg-background text-foreground shadow-low";
export const HIDDEN_CLIP = "inset(0 100% 100% 0)";

interface Box {
  top: number;
  left: number;
  width: number;
  height: number;
}

/** The clip that shows only the active tab of a list, or nothing without a tab or with an empty list. */
export function highlightClip(list: Box, tab: Box | null): string {
  if (!tab || list.width === 0 || list.height === 0) return HIDDEN_CLIP;
  const top = Math.max(0, tab.top - list.top);
  const left = Math.max(0, tab.left - list.left);
  const right = Math.max(0, list.width - (left + tab.width));
  const bottom = Math.max(0, list.height - (top + tab.height));
  return `inset(${top}px ${right}px ${bottom}px ${left}px round 4px)`;
}

export function TabsTrigger({ className, ...rest }: ComponentProps<typeof TabsPrimitive.Trigger>) {
  return (
    <TabsPrimitive.Trigger
      className={cn(
        TRIGGER,
        "hover:text-foreground/80 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:pointer-events-none disabled:opacity-50 data-[state=active]:bg-background data-[state=active]:text-foreground data-[state=active]:shadow-low",
        className,
      )}
      {...rest}
    />
  );
}

// The overlay's copy: triggers become plain spans in the active look; other elements keep their shape.
function toOverlay(children: ReactNode): ReactNode {
  return Children.map(children, (child) => {
    if (!isValidElement(child)) return child;
    const element = child as ReactElement<{ className?: string; children?: ReactNode }>;
    if (element.type === TabsTrigger) {
      return <span className={cn(TRIGGER, element.props.className, ACTIVE)}>{element.props.children}</span>;
    }
    if (element.props.children === undefined) return element;
    return cloneElement(element, undefined, toOverlay(element.props.children));
  });
}

export function TabsList({ className, children, ...rest }: ComponentProps<typeof TabsPrimitive.List>) {
  const listRef = useRef<HTMLDivElement>(null);
  const overlayRef = useRef<HTMLDivElement>(null);
  const [clip, setClip] = useState<string | null>(null);

  useLayoutEffect(() => {
    const list = listRef.current;
    const overlay = overlayRef.current;
    if (!list || !overlay) return;
    let frame = 0;
    const measure = () => {
      const box = list.getBoundingClientRect();
      const tab = list.querySelector<HTMLElement>('[role="tab"][data-state="active"]');
      setClip(highlightClip(box, tab ? tab.getBoundingClientRect() : null));
    };
    const schedule = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(measure);
    };
    const sizes = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(schedule);
    const watchSizes = () => {
      if (!sizes) return;
      sizes.disconnect();
      sizes.observe(list);
      sizes.observe(overlay);
      list.querySelectorAll('[role="tab"]').forEach((tab) => sizes.observe(tab));
    };
    watchSizes();
    const changes = new MutationObserver((records) => {
      if (records.some((r) => r.type === "childList")) watchSizes();
      schedule();
    });
    changes.observe(list, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-state"] });
    schedule();
    return () => {
      cancelAnimationFrame(frame);
      sizes?.disconnect();
      changes.disconnect();
    };
  }, [children]);

  const visible = clip !== null && clip !== HIDDEN_CLIP;
  return (
    <div className="inline-grid">
      <TabsPrimitive.List ref={listRef} className={cn(LIST, className)} style={{ gridArea: "1 / 1" }} {...rest}>
        {children}
      </TabsPrimitive.List>
      <div
        ref={overlayRef}
        aria-hidden
        className={cn(LIST, className, "pointer-events-none border-transparent bg-transparent")}
        style={{
          gridArea: "1 / 1",
          clipPath: clip ?? HIDDEN_CLIP,
          WebkitClipPath: clip ?? HIDDEN_CLIP,
          opacity: visible ? 1 : 0,
          transition:
            "clip-path 220ms cubic-bezier(0.23, 1, 0.32, 1), -webkit-clip-path 220ms cubic-bezier(0.23, 1, 0.32, 1)",
        }}
      >
        {toOverlay(children)}
      </div>
    </div>
  );
}

export function TabsContent({ className, ...rest }: ComponentProps<typeof TabsPrimitive.Content>) {
  return (
    <TabsPrimitive.Content
      className={cn(
        "fade-in mt-3 rounded-md focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
        className,
      )}
      {...rest}
    />
  );
}
