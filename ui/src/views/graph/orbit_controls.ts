// A small orbit camera for the graph scene: drag to orbit round the origin, wheel to zoom, no panning,
// damped motion and an optional slow automatic turn. Runs on the page's one thread.
import { Spherical, Vector3, type PerspectiveCamera } from "three";

export interface OrbitOptions {
  minDistance: number;
  maxDistance: number;
  rotateSpeed: number;
  zoomSpeed: number;
  /** Share of the pending motion applied per frame. */
  dampingFactor: number;
  /** Turns per minute are 2π × this / 60 radians per second, as orbit controls usually count it. */
  autoRotateSpeed: number;
}

export const DEFAULT_ORBIT: OrbitOptions = {
  minDistance: 1.8,
  maxDistance: 9,
  rotateSpeed: 0.6,
  zoomSpeed: 0.7,
  dampingFactor: 0.08,
  autoRotateSpeed: 0.35,
};

const EPS = 1e-6;

export class OrbitCamera {
  autoRotate = true;
  private readonly spherical = new Spherical();
  private pendingTheta = 0;
  private pendingPhi = 0;
  private pendingScale = 1;
  private readonly target = new Vector3();
  private readonly offset = new Vector3();

  constructor(
    private readonly camera: PerspectiveCamera,
    private readonly options: OrbitOptions = DEFAULT_ORBIT,
  ) {
    this.spherical.setFromVector3(this.offset.copy(camera.position).sub(this.target));
  }

  /** A drag of (dx, dy) pixels on a view `height` pixels high. */
  rotate(dx: number, dy: number, height: number): void {
    const k = ((2 * Math.PI) / Math.max(1, height)) * this.options.rotateSpeed;
    this.pendingTheta -= dx * k;
    this.pendingPhi -= dy * k;
  }

  /** A wheel turn: positive deltaY moves away, negative comes closer. */
  zoom(deltaY: number): void {
    const factor = Math.pow(0.95, this.options.zoomSpeed * Math.abs(deltaY) * 0.01);
    this.pendingScale *= deltaY > 0 ? 1 / factor : factor;
  }

  distance(): number {
    return this.spherical.radius;
  }

  /** Advances by `dt` seconds and places the camera; true when it moved. */
  update(dt: number): boolean {
    const o = this.options;
    const before = [this.spherical.radius, this.spherical.theta, this.spherical.phi];
    if (this.autoRotate) this.spherical.theta -= ((2 * Math.PI) / 60) * o.autoRotateSpeed * dt;

    const share = o.dampingFactor;
    this.spherical.theta += this.pendingTheta * share;
    this.spherical.phi += this.pendingPhi * share;
    const scaleStep = Math.pow(this.pendingScale, share);
    this.spherical.radius *= scaleStep;
    this.pendingTheta *= 1 - share;
    this.pendingPhi *= 1 - share;
    this.pendingScale /= scaleStep;
    if (Math.abs(this.pendingTheta) < EPS) this.pendingTheta = 0;
    if (Math.abs(this.pendingPhi) < EPS) this.pendingPhi = 0;
    if (Math.abs(this.pendingScale - 1) < EPS) this.pendingScale = 1;

    this.spherical.phi = Math.min(Math.PI - 0.01, Math.max(0.01, this.spherical.phi));
    this.spherical.radius = Math.min(o.maxDistance, Math.max(o.minDistance, this.spherical.radius));
    this.offset.setFromSpherical(this.spherical);
    this.camera.position.copy(this.target).add(this.offset);
    this.camera.lookAt(this.target);
    return (
      before[0] !== this.spherical.radius || before[1] !== this.spherical.theta || before[2] !== this.spherical.phi
    );
  }

  /** Listens to drags and wheel turns on `element`; returns the function that stops listening. */
  attach(element: HTMLElement): () => void {
    let last: { x: number; y: number; id: number } | null = null;
    const down = (e: PointerEvent) => {
      if (e.button !== 0) return;
      last = { x: e.clientX, y: e.clientY, id: e.pointerId };
    };
    const move = (e: PointerEvent) => {
      if (!last || e.pointerId !== last.id) return;
      this.rotate(e.clientX - last.x, e.clientY - last.y, element.clientHeight);
      last = { x: e.clientX, y: e.clientY, id: e.pointerId };
    };
    const up = (e: PointerEvent) => {
      if (last && e.pointerId === last.id) last = null;
    };
    const wheel = (e: WheelEvent) => {
      e.preventDefault();
      this.zoom(e.deltaY);
    };
    element.addEventListener("pointerdown", down);
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", up);
    element.addEventListener("wheel", wheel, { passive: false });
    return () => {
      element.removeEventListener("pointerdown", down);
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", up);
      element.removeEventListener("wheel", wheel);
    };
  }
}
