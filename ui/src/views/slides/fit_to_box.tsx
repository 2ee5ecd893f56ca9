// FitToBox: draws its child at the slide's native size and scales it as a whole to fit the box.
import type { ReactNode } from "react";
import { type AspectDims, fittedSlideStyle } from "../../lib/slides/geometry";
import { useFitScale } from "./use_fit_scale";

export interface FitToBoxProps {
  dims: AspectDims;
  slideKey: string;
  small?: boolean;
  children: ReactNode;
}

export function FitToBox({ dims, slideKey, small = false, children }: FitToBoxProps) {
  const [box, scale] = useFitScale(dims);
  return (
    <div ref={box} style={{ position: "relative", width: "100%", height: "100%", overflow: "hidden" }}>
      <div
        key={slideKey}
        style={{
          ...fittedSlideStyle(dims, scale),
          boxShadow: small ? undefined : "0 25px 50px -12px rgba(0, 0, 0, 0.5)",
        }}
      >
        {children}
      </div>
    </div>
  );
}
