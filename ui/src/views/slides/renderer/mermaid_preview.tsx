// MermaidPreview: draws Mermaid source to SVG 300 ms after the last change, through the same drawing as
// the slides (strict security, text labels), and hands the SVG of an edited source up to be cached in the
// slide. Showing a diagram that was not edited here hands nothing up, so merely opening the Diagram tab
// leaves the deck as saved.
import { Loader2, TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { Theme } from "../../../api/types";
import { sanitizeDiagramSvg } from "../../../lib/slides/diagram_svg";
import { drawDiagram } from "./diagram_drawing";

export interface MermaidPreviewProps {
  source: string;
  cachedSvg?: string | null;
  onCacheSvg?: (svg: string) => void;
  onError?: (message: string | undefined) => void;
  themeKind?: "light" | "dark";
  /** Draws in the deck theme's colours instead of Mermaid's light or dark theme. */
  theme?: Theme | null;
  className?: string;
  debounceMs?: number;
}

export function MermaidPreview({
  source,
  cachedSvg,
  onCacheSvg,
  onError,
  themeKind = "light",
  theme,
  className,
  debounceMs = 300,
}: MermaidPreviewProps) {
  const [svg, setSvg] = useState<string | null>(cachedSvg ?? null);
  const [error, setError] = useState<string | null>(null);
  const [rendering, setRendering] = useState(false);
  const lastSource = useRef(source);
  const firstSource = useRef(source);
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
      void drawDiagram(source, { theme, fallbackKind: themeKind }).then((result) => {
        if (!live) return;
        setRendering(false);
        if ("error" in result) {
          setError(result.error);
          callbacks.current.onError?.(result.error);
          return;
        }
        setSvg(result.svg);
        setError(null);
        callbacks.current.onError?.(undefined);
        if (source !== firstSource.current) callbacks.current.onCacheSvg?.(result.svg);
      });
    }, debounceMs);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [source, cachedSvg, debounceMs, themeKind, theme]);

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
