// PdfPreviewPane: the cited PDF beside the conversation, one page at a time at the device pixel ratio,
// with page and zoom controls. A document opens fitted to the pane's width and follows that width until the
// user zooms. A superseded document is released and a superseded render cancelled.
import { ChevronLeft, ChevronRight, ExternalLink, FileText, Loader2, X, ZoomIn, ZoomOut } from "lucide-react";
import type { PDFDocumentProxy, RenderTask } from "pdfjs-dist";
import { useEffect, useRef, useState } from "react";
import { errorText } from "../../api/errors";
import { baseName } from "../../api/format";
import { Button } from "../../components/button";
import { useChatStore } from "../../stores/chat";
import { openPdf, openPdfRanges, preloadPdf } from "./pdf_loader";
import { useStoreNotifier } from "./use_store_notifier";

export const MIN_SCALE = 0.5;
export const MAX_SCALE = 2.5;
export const SCALE_STEP = 0.25;
const round2 = (x: number) => Math.round(x * 100) / 100;
export const zoomOut = (s: number) => Math.max(MIN_SCALE, round2(s - SCALE_STEP));
export const zoomIn = (s: number) => Math.min(MAX_SCALE, round2(s + SCALE_STEP));
/**
 * Files up to this size are read whole (one call); larger ones a range at a time as pdf.js needs them, so
 * a large file's page shows about as soon as a small one's.
 */
export const WHOLE_PDF_MAX_BYTES = 1 << 20;
/** The scale used where the pane's width is unknown (a pane not laid out). */
export const DEFAULT_SCALE = 1.25;

/**
 * The scale at which a page `pageWidth` wide (at scale 1) fills `available` pixels without passing them:
 * rounded down to hundredths and kept within the zoom range; DEFAULT_SCALE when either width is unknown.
 */
export function fitWidthScale(pageWidth: number, available: number): number {
  if (!(pageWidth > 0) || !(available > 0)) return DEFAULT_SCALE;
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, Math.floor((available / pageWidth) * 100) / 100));
}

// The width a page's card may take in the scrolling body: its inner width less the card's own border.
function cardRoom(body: HTMLElement | null): number {
  if (!body) return 0;
  const style = getComputedStyle(body);
  const padding = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
  return body.clientWidth - (Number.isFinite(padding) ? padding : 0) - 2;
}

export interface PdfPreviewPaneProps {
  path: string;
  initialPage?: number;
  onClose: () => void;
}

export function PdfPreviewPane({ path, initialPage = 1, onClose }: PdfPreviewPaneProps) {
  useStoreNotifier();
  const [doc, setDoc] = useState<PDFDocumentProxy | null>(null);
  const [page, setPage] = useState(initialPage);
  const [scale, setScale] = useState(DEFAULT_SCALE);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [painted, setPainted] = useState(0);
  // The cited page's width at scale 1 while the page follows the pane's width; null once the user zooms.
  const [fitWidth, setFitWidth] = useState<number | null>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let live = true;
    let opened: PDFDocumentProxy | null = null;
    setLoading(true);
    setError(null);
    setDoc(null);
    setFitWidth(null);
    setPage(initialPage);
    // pdf.js starts (if it has not yet) while the back end reads the file.
    preloadPdf({ warmUp: false });
    (async () => {
      try {
        const store = useChatStore.getState();
        const size = await store.readPdfSize(path);
        if (!live) return;
        const d =
          size > WHOLE_PDF_MAX_BYTES
            ? await openPdfRanges(size, (begin, end) => store.readPdfRange(path, begin, end))
            : await openPdf(await store.readPdfBytes(path));
        if (!live) {
          void d.destroy();
          return;
        }
        opened = d;
        // Fitted to the width of the cited page (clamped as the page number will be).
        let width = 0;
        if (d.numPages > 0) {
          const first = await d.getPage(Math.min(Math.max(initialPage, 1), d.numPages));
          if (!live) return;
          width = first.getViewport({ scale: 1 }).width;
        }
        setScale(fitWidthScale(width, cardRoom(bodyRef.current)));
        setFitWidth(width > 0 ? width : null);
        setDoc(d);
      } catch (err) {
        if (live) setError(errorText(err));
      } finally {
        if (live) setLoading(false);
      }
    })();
    return () => {
      live = false;
      if (opened) void opened.destroy();
    };
  }, [path, initialPage]);

  // The pane may not have its width yet when the document opens (hidden, or still being laid out while the
  // window is busy), and it can change later: until the user zooms, the page is fitted again whenever the
  // room in the pane changes. A pane with no width (not shown) keeps the scale it has.
  useEffect(() => {
    const body = bodyRef.current;
    if (fitWidth === null || !body || typeof ResizeObserver === "undefined") return;
    const refit = () => {
      const room = cardRoom(body);
      if (room > 0) setScale(fitWidthScale(fitWidth, room));
    };
    const observer = new ResizeObserver(refit);
    observer.observe(body);
    return () => observer.disconnect();
  }, [fitWidth]);

  const zoomBy = (step: (s: number) => number) => {
    setFitWidth(null);
    setScale(step);
  };

  const pages = doc?.numPages ?? 0;
  const current = pages > 0 ? Math.min(Math.max(page, 1), pages) : 1;

  useEffect(() => {
    if (!doc || pages === 0) return;
    let task: RenderTask | null = null;
    let live = true;
    (async () => {
      try {
        const p = await doc.getPage(current);
        const canvas = canvasRef.current;
        if (!live || !canvas) return;
        const viewport = p.getViewport({ scale });
        const ratio = window.devicePixelRatio || 1;
        canvas.width = Math.floor(viewport.width * ratio);
        canvas.height = Math.floor(viewport.height * ratio);
        canvas.style.width = `${Math.floor(viewport.width)}px`;
        canvas.style.height = `${Math.floor(viewport.height)}px`;
        task = p.render({
          canvas,
          viewport,
          transform: ratio !== 1 ? [ratio, 0, 0, ratio, 0, 0] : undefined,
        });
        await task.promise;
        if (live) setPainted((n) => n + 1);
      } catch (err) {
        const text = errorText(err);
        if (live && !/cancelled/i.test(text)) setError(text);
      }
    })();
    return () => {
      live = false;
      task?.cancel();
    };
  }, [doc, pages, current, scale]);

  const openSource = useChatStore((s) => s.openSource);
  const openExternally = () => void openSource(path);
  const status = loading ? "Loading PDF…" : pages > 0 ? `Page ${current} of ${pages}` : "No pages";

  return (
    <div className="flex h-full min-h-0 flex-col bg-muted/30" data-testid="pdf-preview">
      <div className="flex items-center gap-2 border-b bg-background/80 px-3 py-2 backdrop-blur">
        <FileText className="size-4 shrink-0 text-muted-foreground" />
        <div className="min-w-0 flex-1">
          <div className="truncate text-sm font-medium" title={path}>
            {baseName(path)}
          </div>
          <div className="text-xs text-muted-foreground" data-testid="pdf-status">
            {status}
          </div>
        </div>
        <div className="flex items-center gap-0.5">
          <Button
            variant="ghost"
            size="icon"
            title="Previous page"
            aria-label="Previous page"
            disabled={loading || current <= 1}
            onClick={() => setPage(Math.max(1, current - 1))}
          >
            <ChevronLeft />
          </Button>
          <Button
            variant="ghost"
            size="icon"
            title="Next page"
            aria-label="Next page"
            disabled={loading || current >= pages}
            onClick={() => setPage(Math.max(1, Math.min(pages, current + 1)))}
          >
            <ChevronRight />
          </Button>
          <Button
            variant="ghost"
            size="icon"
            title="Zoom out"
            aria-label="Zoom out"
            disabled={loading || scale <= MIN_SCALE}
            onClick={() => zoomBy(zoomOut)}
          >
            <ZoomOut />
          </Button>
          <Button
            variant="ghost"
            size="icon"
            title="Zoom in"
            aria-label="Zoom in"
            disabled={loading || scale >= MAX_SCALE}
            onClick={() => zoomBy(zoomIn)}
          >
            <ZoomIn />
          </Button>
          <Button
            variant="ghost"
            size="icon"
            title="Open in default app"
            aria-label="Open in default app"
            onClick={openExternally}
          >
            <ExternalLink />
          </Button>
          <Button variant="ghost" size="icon" title="Close preview" aria-label="Close preview" onClick={onClose}>
            <X />
          </Button>
        </div>
      </div>
      {/* The scroll bar's room is kept whether or not the page is taller than the pane, so a page fitted to
          the width does not become wider than the pane once it is drawn. */}
      <div ref={bodyRef} className="min-h-0 flex-1 overflow-auto p-4 [scrollbar-gutter:stable]">
        {loading ? (
          <div className="flex h-full items-center justify-center gap-2 text-sm text-muted-foreground">
            <Loader2 className="size-4 animate-spin" /> Rendering…
          </div>
        ) : error ? (
          <div className="rounded-lg border border-destructive/40 bg-destructive/10 p-4 text-sm text-destructive">
            <p className="break-words" data-testid="pdf-error">
              {error}
            </p>
            <Button variant="outline" size="sm" className="mt-3" onClick={openExternally}>
              <ExternalLink /> Open externally
            </Button>
          </div>
        ) : (
          <div
            key={`${current}-${scale}`}
            className="fade-in mx-auto w-fit overflow-hidden rounded-md border bg-white shadow-mid"
          >
            <canvas ref={canvasRef} data-testid="pdf-canvas" data-page={current} data-painted={painted} />
          </div>
        )}
      </div>
    </div>
  );
}
