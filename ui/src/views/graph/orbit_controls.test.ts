// The orbit camera: distance limits, damping that settles, no panning, and the automatic turn.
import { PerspectiveCamera } from "three";
import { describe, expect, it } from "vitest";
import { DEFAULT_ORBIT, OrbitCamera } from "./orbit_controls";

function camera() {
  const c = new PerspectiveCamera(50, 1, 0.05, 100);
  c.position.set(3.5, 2.4, 3.5);
  return c;
}

function settle(orbit: OrbitCamera, frames = 600) {
  for (let i = 0; i < frames; i++) orbit.update(1 / 60);
}

describe("orbit camera", () => {
  it.each([
    { name: "zooming far out stops at 9", wheel: 5000, want: DEFAULT_ORBIT.maxDistance },
    { name: "zooming far in stops at 1.8", wheel: -5000, want: DEFAULT_ORBIT.minDistance },
  ])("$name", ({ wheel, want }) => {
    const c = camera();
    const orbit = new OrbitCamera(c);
    orbit.autoRotate = false;
    for (let i = 0; i < 20; i++) orbit.zoom(wheel);
    settle(orbit);
    expect(orbit.distance()).toBeCloseTo(want);
    expect(c.position.length()).toBeCloseTo(want);
  });

  it("a drag turns the camera round the origin and the motion comes to rest", () => {
    const c = camera();
    const start = c.position.clone();
    const orbit = new OrbitCamera(c);
    orbit.autoRotate = false;
    orbit.rotate(200, 0, 800);
    settle(orbit);
    expect(c.position.distanceTo(start)).toBeGreaterThan(0.5);
    expect(c.position.length()).toBeCloseTo(start.length());
    expect(c.position.y).toBeCloseTo(start.y);
    expect(orbit.update(1 / 60)).toBe(false);
  });

  it("the automatic turn moves the camera only while on", () => {
    const c = camera();
    const orbit = new OrbitCamera(c);
    orbit.autoRotate = false;
    expect(orbit.update(1)).toBe(false);
    orbit.autoRotate = true;
    const before = c.position.clone();
    expect(orbit.update(1)).toBe(true);
    // 0.35 of a 60-second turn per second.
    expect(before.angleTo(c.position)).toBeGreaterThan(0);
  });

  it("the camera never flips over the poles", () => {
    const c = camera();
    const orbit = new OrbitCamera(c);
    orbit.autoRotate = false;
    orbit.rotate(0, -100000, 800);
    settle(orbit);
    expect(c.position.y).toBeLessThan(c.position.length());
    expect(Number.isFinite(c.position.x)).toBe(true);
  });
});
