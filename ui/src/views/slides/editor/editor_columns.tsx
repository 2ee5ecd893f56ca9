// The frames of the editor page around the canvas: the in-flight banner, the validation bar, and the slide
// list and inspector columns with their hide and show buttons.
import { Layers, Loader2, PanelLeftClose, PanelLeftOpen, PanelRightClose, PanelRightOpen } from "lucide-react";
import type { ReactNode } from "react";
import { Badge } from "../../../components/badge";
import { Button } from "../../../components/button";
import { plural } from "../../../lib/plural";
import type { DeckIssue } from "../../../lib/slides/validation";
import type { SlidesInflight } from "../../../stores/slides";


export function ValidationBar({ issues }: { issues: DeckIssue[] }) {
  const errors = issues.filter((i) => i.severity === "error");
  const warnings = issues.filter((i) => i.severity === "warn");
  if (issues.length === 0) return null;
  return (
    <div data-testid="validation-bar" className="border-t bg-background px-3 py-1.5 text-xs">
      {errors.length > 0 && (
        <p className="text-red-600 dark:text-red-400">
          {plural(errors.length, "error")} · {errors[0].message}
        </p>
      )}
      {warnings.length > 0 && (
        <p className="text-amber-600 dark:text-amber-400">
          {plural(warnings.length, "warning")} · {warnings[0].message}
        </p>
      )}
    </div>
  );
}

export function InflightBanner({ inflight }: { inflight: SlidesInflight }) {
  return (
    <div data-testid="inflight-banner" className="flex items-center gap-2 border-b bg-muted/40 px-3 py-1.5 text-xs">
      <Loader2 className="h-3.5 w-3.5 animate-spin" /> {inflight.message} <Badge variant="secondary">{inflight.phase}</Badge>
    </div>
  );
}

interface ColumnProps {
  collapsed: boolean;
  onCollapsed: (collapsed: boolean) => void;
  children: ReactNode;
}

const SIDES = {
  left: { name: "slide list", open: PanelLeftOpen, close: PanelLeftClose, border: "border-r", testId: "slides-column" },
  right: { name: "inspector", open: PanelRightOpen, close: PanelRightClose, border: "border-l", testId: "inspector-column" },
};

/** A side column of the editor: its header with a hide button, or, collapsed, a show button over `folded`. */
function SideColumn({ side, title, folded, collapsed, onCollapsed, children }: ColumnProps & { side: keyof typeof SIDES; title: ReactNode; folded?: ReactNode }) {
  const { name, open: Open, close: Close, border, testId } = SIDES[side];
  return (
    <aside className={`flex min-h-0 flex-col ${border}`} data-testid={testId}>
      {collapsed ? (
        <div className="flex flex-col items-center gap-2 py-2">
          <Button variant="ghost" size="icon" title={`Show ${name}`} aria-label={`Show ${name}`} onClick={() => onCollapsed(false)}>
            <Open />
          </Button>
          {folded}
        </div>
      ) : (
        <>
          <div className="flex items-center justify-between px-3 py-1.5 text-xs font-medium text-muted-foreground">
            {title}
            <Button variant="ghost" size="icon" title={`Hide ${name}`} aria-label={`Hide ${name}`} onClick={() => onCollapsed(true)}>
              <Close />
            </Button>
          </div>
          {children}
        </>
      )}
    </aside>
  );
}

export function SlideListColumn({ count, ...rest }: ColumnProps & { count: number }) {
  const folded = (
    <div className="flex flex-col items-center text-[10px] text-muted-foreground" title={`${count} slides`}>
      <Layers className="h-3.5 w-3.5" />
      {count}
    </div>
  );
  return <SideColumn side="left" title={`Slides (${count})`} folded={folded} {...rest} />;
}

export function InspectorColumn(props: ColumnProps) {
  return <SideColumn side="right" title="Inspector" {...props} />;
}
