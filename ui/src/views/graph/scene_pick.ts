// Picking a node sprite under the pointer, on the CPU in screen space: every node is projected with the
// camera's matrices and the front-most node whose drawn disc covers the point wins. No three.js needed.

export interface PickView {
  /** Projection × view matrix, column-major (three.js `Matrix4.elements`). */
  viewProjection: ArrayLike<number>;
  /** The projection's vertical lens factor, 1 / tan(fov / 2) (`projectionMatrix.elements[5]`). */
  lensY: number;
  /** Size of the drawing in CSS pixels. */
  width: number;
  height: number;
}

/**
 * The index of the front-most node whose sprite covers (x, y) (CSS pixels from the drawing's top left),
 * or -1. `positions` holds xyz per node; `radiusOf(i)` is node i's sphere radius in scene units. A disc
 * is `radius × lensY × height / 2 / w` pixels across its half, as the node shader draws it; `slop` widens
 * every disc by a few pixels so that the smallest far spheres can still be hit.
 */
export function pickNode(
  positions: ArrayLike<number>,
  radiusOf: (i: number) => number,
  view: PickView,
  x: number,
  y: number,
  slop = 0,
): number {
  const m = view.viewProjection;
  const halfW = view.width / 2;
  const halfH = view.height / 2;
  const count = Math.floor(positions.length / 3);
  let best = -1;
  let bestDepth = Infinity;
  for (let i = 0; i < count; i++) {
    const px = positions[3 * i];
    const py = positions[3 * i + 1];
    const pz = positions[3 * i + 2];
    const w = m[3] * px + m[7] * py + m[11] * pz + m[15];
    if (w <= 0) continue; // behind the camera
    const sx = ((m[0] * px + m[4] * py + m[8] * pz + m[12]) / w + 1) * halfW;
    const sy = (1 - (m[1] * px + m[5] * py + m[9] * pz + m[13]) / w) * halfH;
    const r = (radiusOf(i) * view.lensY * halfH) / w + slop;
    const dx = x - sx;
    const dy = y - sy;
    if (dx * dx + dy * dy > r * r || w >= bestDepth) continue;
    best = i;
    bestDepth = w;
  }
  return best;
}
