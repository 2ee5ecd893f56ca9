// FitToBox: draws its child at the slide's native size and scales it as a whole to fit the box.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import type { AspectDims } from "../../lib/slides/geometry";

export function fitScale(boxW: number, boxH: number, dims: Pick<AspectDims, "widthPx" | "heightPx">): number {
  const s = Math.min(boxW / dims.widthPx, boxH / dims.heightPx);
  return s > 0 && Number.isFinite(s) ? s : 1;
}

export interface FitToBoxProps {
  dims: AspectDims;
  slideKey: string;
  small?: boolean;
  children: ReactNode;
}

export function FitToBox({ dims, slideKey, small = false, children }: FitToBoxProps) {
  const box = useRef<HTMLDivElement>(null);
  const [scale, setScale] = useState(1);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setScale(fitScale(el.clientWidth, el.clientHeight, dims));
    measure();
    if (typeof ResizeObserver === "undefined") {
      window.addEventListener("resize", measure);
      return () => window.removeEventListener("resize", measure);
    }
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [dims]);
  return (
    <div ref={box} style={{ position: "relative", width: "100%", height: "100%", overflow: "hidden" }}>
      <div
        key={slideKey}
        style={{
          position: "absolute",
          left: "50%",
          top: "50%",
          width: dims.widthPx,
          height: dims.heightPx,
          transform: `translate(-50%, -50%) scale(${scale})`,
          transformOrigin: "center",
          boxShadow: small ? undefined : "0 25px 50px -12px rgba(0, 0, 0, 0.5)",
        }}
      >
        {children}
      </div>
    </div>
  );
}
