// PdfPreviewPane: the cited PDF beside the conversation, one page at a time at the device pixel ratio,
// with page and zoom controls. A superseded document is released and a superseded render cancelled.
import { ChevronLeft, ChevronRight, ExternalLink, FileText, Loader2, X, ZoomIn, ZoomOut } from "lucide-react";
import type { PDFDocumentProxy, RenderTask } from "pdfjs-dist";
import { useEffect, useRef, useState } from "react";
import { errorText } from "../../api/errors";
import { baseName } from "../../api/format";
import { Button } from "../../components/button";
import { useChatStore } from "../../stores/chat";
import { openPdf, preloadPdf } from "./pdf_loader";
import { useStoreNotifier } from "./use_store_notifier";

export const MIN_SCALE = 0.5;
export const MAX_SCALE = 2.5;
export const SCALE_STEP = 0.25;
const round2 = (x: number) => Math.round(x * 100) / 100;
export const zoomOut = (s: number) => Math.max(MIN_SCALE, round2(s - SCALE_STEP));
export const zoomIn = (s: number) => Math.min(MAX_SCALE, round2(s + SCALE_STEP));

export interface PdfPreviewPaneProps {
  path: string;
  initialPage?: number;
  onClose: () => void;
}

export function PdfPreviewPane({ path, initialPage = 1, onClose }: PdfPreviewPaneProps) {
  useStoreNotifier();
  const [doc, setDoc] = useState<PDFDocumentProxy | null>(null);
  const [page, setPage] = useState(initialPage);
  const [scale, setScale] = useState(1.25);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [painted, setPainted] = useState(0);
  const canvasRef = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    let live = true;
    let opened: PDFDocumentProxy | null = null;
    setLoading(true);
    setError(null);
    setDoc(null);
    setPage(initialPage);
    // pdf.js starts (if it has not yet) while the back end reads the file.
    preloadPdf({ warmUp: false });
    (async () => {
      try {
        const bytes = await useChatStore.getState().readPdfBytes(path);
        const d = await openPdf(bytes);
        if (!live) {
          void d.destroy();
          return;
        }
        opened = d;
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
            onClick={() => setScale(zoomOut)}
          >
            <ZoomOut />
          </Button>
          <Button
            variant="ghost"
            size="icon"
            title="Zoom in"
            aria-label="Zoom in"
            disabled={loading || scale >= MAX_SCALE}
            onClick={() => setScale(zoomIn)}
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
      <div className="min-h-0 flex-1 overflow-auto p-4">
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
