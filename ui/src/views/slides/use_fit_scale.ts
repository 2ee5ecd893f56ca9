// The scale at which a slide of native size `dims` fits its box, measured again whenever the box changes.
import { useLayoutEffect, useRef, useState, type RefObject } from "react";
import { type AspectDims, fitScale } from "../../lib/slides/geometry";

export function useFitScale(
  dims: Pick<AspectDims, "widthPx" | "heightPx">,
  marginPx = 0,
): [RefObject<HTMLDivElement | null>, number] {
  const box = useRef<HTMLDivElement>(null);
  const [scale, setScale] = useState(1);
  const { widthPx, heightPx } = dims;
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setScale(fitScale(el.clientWidth, el.clientHeight, { widthPx, heightPx }, marginPx));
    measure();
    // Without ResizeObserver the box is at least measured again when the window changes size.
    if (typeof ResizeObserver === "undefined") {
      window.addEventListener("resize", measure);
      return () => window.removeEventListener("resize", measure);
    }
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [widthPx, heightPx, marginPx]);
  return [box, scale];
}
