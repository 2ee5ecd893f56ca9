// MermaidPreview: renders Mermaid source to SVG in the strict security level, 300 ms after the last
// change, and hands the SVG up to be cached in the slide. Mermaid is loaded on the first render request.
import { Loader2, TriangleAlert } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import { sanitizeDiagramSvg } from "../../../lib/slides/diagram_svg";

export interface MermaidPreviewProps {
  source: string;
  cachedSvg?: string | null;
  onCacheSvg?: (svg: string) => void;
  onError?: (message: string | undefined) => void;
  themeKind?: "light" | "dark";
  className?: string;
  debounceMs?: number;
}

type MermaidApi = typeof import("mermaid").default;
let mermaidReady: Promise<MermaidApi> | null = null;

/** Loads and initialises Mermaid once per page; the theme is the one of the first request. */
export function loadMermaid(themeKind: "light" | "dark"): Promise<MermaidApi> {
  mermaidReady ??= import("mermaid").then(({ default: mermaid }) => {
    mermaid.initialize({
      startOnLoad: false,
      securityLevel: "strict",
      theme: themeKind === "dark" ? "dark" : "default",
      fontFamily: "Inter, system-ui, sans-serif",
      // Labels as SVG text: HTML labels sit in foreignObject, which a canvas capture of the diagram (the
      // PDF, PNG and PPTX exports) can lose or which can make the canvas unreadable.
      htmlLabels: false,
      flowchart: { htmlLabels: false },
    });
    return mermaid;
  });
  mermaidReady.catch(() => {
    mermaidReady = null;
  });
  return mermaidReady;
}

export function MermaidPreview({
  source,
  cachedSvg,
  onCacheSvg,
  onError,
  themeKind = "light",
  className,
  debounceMs = 300,
}: MermaidPreviewProps) {
  const [svg, setSvg] = useState<string | null>(cachedSvg ?? null);
  const [error, setError] = useState<string | null>(null);
  const [rendering, setRendering] = useState(false);
  const lastSource = useRef(source);
  const reactId = useId();
  const callbacks = useRef({ onCacheSvg, onError });
  callbacks.current = { onCacheSvg, onError };

  useEffect(() => {
    if (cachedSvg) {
      setSvg(cachedSvg);
      setError(null);
    }
  }, [cachedSvg]);

  useEffect(() => {
    if (cachedSvg && source === lastSource.current) return;
    lastSource.current = source;
    if (!source.trim()) {
      setSvg(null);
      setError(null);
      setRendering(false);
      callbacks.current.onError?.(undefined);
      return;
    }
    let live = true;
    const timer = setTimeout(() => {
      setRendering(true);
      void (async () => {
        try {
          const mermaid = await loadMermaid(themeKind);
          await mermaid.parse(source);
          const { svg: out } = await mermaid.render("mermaid-" + reactId.replace(/[^A-Za-z0-9_-]/g, "-"), source);
          if (!live) return;
          setSvg(out);
          setError(null);
          callbacks.current.onError?.(undefined);
          callbacks.current.onCacheSvg?.(out);
        } catch (err) {
          if (!live) return;
          const message = err instanceof Error ? err.message : String(err);
          setError(message);
          callbacks.current.onError?.(message);
        } finally {
          if (live) setRendering(false);
        }
      })();
    }, debounceMs);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [source, cachedSvg, debounceMs, themeKind, reactId]);

  if (error) {
    return (
      <div className={className} data-mermaid="error">
        <div className="rounded-md border border-red-500/40 bg-red-500/10 p-3 text-sm text-red-700 dark:text-red-300">
          <div className="flex items-center gap-2 font-medium">
            <TriangleAlert className="h-4 w-4" /> Mermaid parse error
          </div>
          <pre className="mt-2 whitespace-pre-wrap text-xs">{error}</pre>
        </div>
      </div>
    );
  }
  if (svg) {
    return (
      <div
        className={className}
        data-mermaid="svg"
        style={{ display: "flex", justifyContent: "center" }}
        dangerouslySetInnerHTML={{ __html: sanitizeDiagramSvg(svg) }}
      />
    );
  }
  // A source still waiting out the debounce is drawn as pending: saying "empty" there would be wrong.
  if (rendering || source.trim()) {
    return (
      <div className={className} data-mermaid="rendering">
        <Loader2 className="inline h-4 w-4 animate-spin" /> rendering…
      </div>
    );
  }
  return (
    <div className={className} data-mermaid="empty">
      Diagram source is empty.
    </div>
  );
}
