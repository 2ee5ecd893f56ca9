// SlideRenderer: one slide at the native pixel size of its deck's aspect ratio. Containers scale the
// finished element; nothing here depends on the size it is shown at. Theme values, backgrounds and image
// addresses reach the element only as React style values and attributes. The presenter and the picture
// exports draw exactly what the canvas draws, less the hints meant for the person editing (`editing`).
// A fault while drawing a slide leaves a slide-sized message in its place, never an empty window.
import { TriangleAlert } from "lucide-react";
import { memo, useEffect, useMemo, useState, type CSSProperties, type ReactNode } from "react";
import type { ColumnContent, Slide, SlideDeck, Theme } from "../../../api/types";
import { sanitizeDiagramSvg } from "../../../lib/slides/diagram_svg";
import { aspectDimensions, placeBlocks, regionRect, type LayoutRect, type Region } from "../../../lib/slides/geometry";
import { cssUrl, drawnBackground, unshownBackgroundImage } from "../../../lib/slides/rich_text";
import { themeCssVariables } from "../../../lib/slides/theme_vars";
import { ErrorBoundary } from "../../../components/error_boundary";
import { BlockView } from "./block_view";
import { drawDiagram, drawnDiagram, type DrawnDiagram } from "./diagram_drawing";
import { BODY, HEADING, MONO } from "./rich";

export interface SlideRendererProps {
  deck: Pick<SlideDeck, "aspect_ratio">;
  slide: Slide;
  theme: Theme;
  index: number;
  total: number;
  showChrome?: boolean;
  domId?: string;
  className?: string;
  /** Drawn on the editing canvas: placeholders and hints for the person editing are shown. Everywhere
   * else (presenter, picture exports) the slide is drawn as the audience sees it. */
  editing?: boolean;
}

/** The slide's background as a style value (never a CSS text built from the stored value). */
function backgroundStyle(slide: Slide, theme: Theme): CSSProperties {
  const bg = drawnBackground(slide);
  if (bg) {
    switch (bg.kind) {
      case "solid":
      case "gradient":
        return { background: bg.value };
      case "image":
        return { background: `${cssUrl(bg.value)} center/cover no-repeat` };
      default:
        return { background: "var(--slide-bg)" };
    }
  }
  const p = theme.palette;
  const alt = slide.layout === "section_header" || slide.layout === "closing";
  return { background: alt ? p?.bg_alt || p?.bg : p?.bg };
}

/** A region's box; nothing at all for a region the layout lacks. */
function RegionBox({ layout, region, children }: { layout: string; region: Region; children: ReactNode }) {
  const rect = regionRect(layout, region);
  if (!rect) return null;
  return (
    <div data-region={region} style={regionStyle(rect)}>
      {children}
    </div>
  );
}

function regionStyle(rect: LayoutRect): CSSProperties {
  return {
    position: "absolute",
    left: `${rect.xPct}%`,
    top: `${rect.yPct}%`,
    width: `${rect.wPct}%`,
    height: `${rect.hPct}%`,
    boxSizing: "border-box",
    overflow: "hidden",
    display: "flex",
    flexDirection: "column",
    gap: "var(--slide-block-gap-pct)",
  };
}

function ColumnView({ column, layout, theme, editing }: { column: ColumnContent; layout: string; theme: Theme; editing: boolean }) {
  return (
    <div data-block="column" style={{ display: "flex", flexDirection: "column", gap: 8, height: "100%" }}>
      {column.heading && (
        <div style={{ fontFamily: HEADING, fontWeight: 700, fontSize: 22, color: "var(--slide-primary)" }}>
          {column.heading}
        </div>
      )}
      {(column.blocks ?? []).map((b, i) => (
        <BlockView key={i} block={b} layout={layout} theme={theme} editing={editing} />
      ))}
    </div>
  );
}

/** The drawing of a diagram's source in the theme's colours: what an earlier drawing gave at once, else
 * nothing until the drawing is done. Drawing for display never touches the deck. */
/** How long a diagram's source must rest before a changed source is drawn again. */
export const DIAGRAM_REDRAW_MS = 300;

/**
 * The diagram of `source` as drawn for display. The first source is drawn at once; while the source keeps
 * changing (typed in the Diagram tab) the last picture stays up and a new one is drawn only once the
 * source rests, so keystrokes never queue a Mermaid drawing each.
 */
function useDrawnDiagram(source: string, theme: Theme): { result: DrawnDiagram | undefined; settled: boolean } {
  const blank = source.trim() === "";
  const [state, setState] = useState<{ source: string; theme: Theme; result: DrawnDiagram } | null>(null);
  const exact =
    state && state.source === source && state.theme === theme ? state.result : blank ? undefined : drawnDiagram(source, { theme });
  const known = exact !== undefined;
  const redraw = state !== null && state.theme === theme;
  useEffect(() => {
    if (blank || known) return;
    let live = true;
    const start = () =>
      void drawDiagram(source, { theme }).then((result) => {
        if (live) setState({ source, theme, result });
      });
    const timer = redraw ? setTimeout(start, DIAGRAM_REDRAW_MS) : undefined;
    if (!redraw) start();
    return () => {
      live = false;
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [source, theme, blank, known, redraw]);
  if (blank) return { result: undefined, settled: true };
  return { result: exact ?? (redraw ? state.result : undefined), settled: known };
}

const DIAGRAM_PANEL: CSSProperties = {
  display: "flex",
  flexDirection: "column",
  alignItems: "center",
  justifyContent: "center",
  gap: 8,
  height: "100%",
  color: "var(--slide-muted)",
  fontFamily: MONO,
  fontSize: 11,
  whiteSpace: "pre-wrap",
  padding: 12,
  background: "var(--slide-bg-alt)",
  borderRadius: "var(--slide-radius)",
  boxSizing: "border-box",
};

function DiagramPicture({ svg, state }: { svg: string; state: string }) {
  return (
    <div
      data-block="diagram"
      data-diagram-state={state}
      className="slide-diagram"
      style={{ display: "flex", alignItems: "center", justifyContent: "center", height: "100%" }}
      dangerouslySetInnerHTML={{ __html: sanitizeDiagramSvg(svg) }}
    />
  );
}

/** A diagram_focus slide's diagram, drawn from its source wherever the slide is shown. The picture cached
 * in the slide stands in while the drawing runs, when the source is empty and when it does not parse. */
function DiagramRegion({ slide, theme, editing }: { slide: Slide; theme: Theme; editing: boolean }) {
  const rect = regionRect(slide.layout, "diagram");
  const diagram = slide.diagram;
  const source = diagram?.mermaid_source ?? "";
  const { result, settled } = useDrawnDiagram(rect && diagram ? source : "", theme);
  if (!rect || !diagram) return null;
  const cached = diagram.cached_svg?.trim() ? diagram.cached_svg : "";
  let content: ReactNode;
  if (result && "svg" in result && result.svg.trim()) content = <DiagramPicture svg={result.svg} state="drawn" />;
  else if (cached) content = <DiagramPicture svg={cached} state="cached" />;
  else if (!source.trim()) {
    content = editing ? (
      <div data-block="diagram" data-diagram-state="empty" style={DIAGRAM_PANEL}>
        (diagram pending)
      </div>
    ) : null;
  } else if (result && "error" in result) {
    content = (
      <div data-block="diagram" data-diagram-state="error" role="note" style={DIAGRAM_PANEL}>
        <TriangleAlert size={20} color="var(--slide-warn)" />
        <div style={{ fontFamily: BODY, fontSize: 14, fontWeight: 600, color: "var(--slide-fg)" }}>The diagram could not be drawn</div>
        <div style={{ maxWidth: "90%", textAlign: "center" }}>{result.error}</div>
      </div>
    );
  } else {
    content = (
      <div data-block="diagram" data-diagram-state="drawing" style={DIAGRAM_PANEL}>
        Drawing diagram…
      </div>
    );
  }
  // Marked while its drawing runs (an earlier picture may stand in meanwhile), so whoever waits for the
  // finished slide can tell.
  const pending = source.trim() !== "" && !settled;
  return (
    <div data-region="diagram" data-diagram-pending={pending ? "" : undefined} style={regionStyle(rect)}>
      {content}
    </div>
  );
}

function Chrome({ theme, index, total }: { theme: Theme; index: number; total: number }) {
  const d = theme.decoration;
  return (
    <>
      {d?.footer_rule && (
        <div
          style={{
            position: "absolute",
            left: "6%",
            right: "6%",
            bottom: "6%",
            height: 1,
            background: "color-mix(in srgb, var(--slide-muted) 35%, transparent)",
          }}
        />
      )}
      {d?.page_numbers && (
        <div
          data-chrome="page-number"
          style={{
            position: "absolute",
            right: "6%",
            bottom: "1.5%",
            fontSize: 11,
            color: "var(--slide-muted)",
            fontFamily: MONO,
            letterSpacing: "0.04em",
          }}
        >
          {index} / {total}
        </div>
      )}
    </>
  );
}

function Pending() {
  const bar = (height: number, width: string) => (
    <div
      className="animate-pulse"
      style={{ height, width, background: "var(--slide-bg-alt)", borderRadius: 6 }}
    />
  );
  return (
    <div style={{ position: "absolute", inset: "6%", display: "flex", flexDirection: "column", gap: 14 }}>
      {bar(36, "60%")}
      {bar(16, "85%")}
      {bar(16, "75%")}
      {bar(16, "65%")}
    </div>
  );
}

/** A centred column of a message's lines: the failed-slide panel and the stand-in of a slide that could not be drawn. */
const MESSAGE_COLUMN: CSSProperties = {
  display: "flex",
  flexDirection: "column",
  alignItems: "center",
  justifyContent: "center",
  gap: 10,
  textAlign: "center",
};

function Failed({ reason, editing }: { reason: string; editing: boolean }) {
  return (
    <div style={{ position: "absolute", inset: "6%", ...MESSAGE_COLUMN }}>
      <TriangleAlert size={36} color="var(--slide-error)" />
      <div style={{ fontSize: 18, fontWeight: 700 }}>Slide failed to generate</div>
      <div style={{ color: "var(--slide-muted)", maxWidth: 480 }}>{reason}</div>
      {editing && <div style={{ fontSize: 12, color: "var(--slide-muted)" }}>Use the inspector's Regenerate button to retry.</div>}
    </div>
  );
}

function SlideRendererImpl({ deck, slide, theme, index, total, showChrome = true, domId, className, editing = false }: SlideRendererProps) {
  const dims = aspectDimensions(deck.aspect_ratio);
  const vars = useMemo(() => themeCssVariables(theme), [theme]);
  const status = slide.status?.status;
  const statusAttr = status === "pending" ? "pending" : status === "error" ? "error" : "ok";
  const placement = useMemo(() => placeBlocks(slide), [slide]);
  const drawnBg = drawnBackground(slide);
  const overlay = drawnBg && drawnBg.overlay_alpha > 0 ? Math.min(1, drawnBg.overlay_alpha) : 0;
  const rootStyle: CSSProperties = {
    ...(vars as CSSProperties),
    width: dims.widthPx,
    height: dims.heightPx,
    fontFamily: BODY,
    fontWeight: "var(--slide-body-weight)" as CSSProperties["fontWeight"],
    color: "var(--slide-fg)",
    ...backgroundStyle(slide, theme),
    position: "relative",
    overflow: "hidden",
    borderRadius: "var(--slide-radius)",
  };
  const a11y =
    statusAttr === "pending"
      ? { role: "img", "aria-label": "Slide loading" }
      : statusAttr === "error"
        ? { role: "img", "aria-label": `Slide error: ${slide.status.status === "error" ? slide.status.reason : ""}` }
        : { role: "group", "aria-roledescription": "slide", "aria-label": `Slide ${index} of ${total}` };
  let content: ReactNode;
  if (statusAttr === "pending") content = <Pending />;
  else if (statusAttr === "error") content = <Failed reason={slide.status.status === "error" ? slide.status.reason : ""} editing={editing} />;
  else {
    content = (
      <>
        {[...placement.placed].map(([region, { block, index: at }]) => (
          <RegionBox key={`b-${region}`} layout={slide.layout} region={region}>
            <BlockView key={at} block={block} layout={slide.layout} theme={theme} editing={editing} />
          </RegionBox>
        ))}
        {[...placement.columns].map(([region, column]) => (
          <RegionBox key={`c-${region}`} layout={slide.layout} region={region}>
            <ColumnView column={column} layout={slide.layout} theme={theme} editing={editing} />
          </RegionBox>
        ))}
        {slide.layout === "diagram_focus" && <DiagramRegion slide={slide} theme={theme} editing={editing} />}
      </>
    );
  }
  return (
    <div
      id={domId}
      className={className ? `slide-canvas ${className}` : "slide-canvas"}
      data-slide-id={slide.id}
      data-slide-status={statusAttr}
      style={rootStyle}
      {...a11y}
    >
      {overlay > 0 && (
        <div
          data-overlay=""
          style={{ position: "absolute", inset: 0, background: `rgba(0, 0, 0, ${overlay})`, pointerEvents: "none" }}
        />
      )}
      {content}
      {editing && unshownBackgroundImage(slide) && (
        <div
          data-background-unshown=""
          style={{
            position: "absolute",
            left: 12,
            bottom: 12,
            padding: "4px 10px",
            borderRadius: 6,
            background: "var(--slide-bg-alt)",
            color: "var(--slide-muted)",
            fontFamily: BODY,
            fontSize: 14,
            pointerEvents: "none",
          }}
        >
          This background image address can't be shown. Only uploaded images are supported.
        </div>
      )}
      {showChrome && <Chrome theme={theme} index={index} total={total} />}
    </div>
  );
}

/** What stands in for a slide whose drawing failed: a box of the slide's size with a plain message. */
function SlideFault({ deck, slide, theme, domId, className, editing, error }: SlideRendererProps & { error: Error }) {
  const dims = aspectDimensions(deck?.aspect_ratio);
  const p = theme?.palette;
  return (
    <div
      id={domId}
      className={className ? `slide-canvas ${className}` : "slide-canvas"}
      data-slide-id={slide?.id}
      data-slide-status="fault"
      role="img"
      aria-label="This slide could not be drawn"
      style={{
        width: dims.widthPx,
        height: dims.heightPx,
        position: "relative",
        overflow: "hidden",
        ...MESSAGE_COLUMN,
        background: p?.bg || "#ffffff",
        color: p?.fg || "#111111",
        fontFamily: "Inter, system-ui, sans-serif",
      }}
    >
      <TriangleAlert size={36} color={p?.warn || "#d97706"} />
      <div style={{ fontSize: 18, fontWeight: 700 }}>This slide could not be drawn</div>
      {editing && (
        <>
          <div style={{ fontSize: 13, color: p?.muted || "#666666", maxWidth: 640 }}>{error.message}</div>
          <div style={{ fontSize: 12, color: p?.muted || "#666666" }}>Undo the last change, or choose another layout in the inspector.</div>
        </>
      )}
    </div>
  );
}

function SafeSlideRenderer(props: SlideRendererProps) {
  return (
    <ErrorBoundary resetKeys={[props.slide, props.theme, props.deck.aspect_ratio]} fallback={(error) => <SlideFault {...props} error={error} />}>
      <SlideRendererImpl {...props} />
    </ErrorBoundary>
  );
}

export const SlideRenderer = memo(SafeSlideRenderer);
