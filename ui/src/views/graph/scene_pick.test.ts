// Screen-space picking: the disc edge, front-most wins, nodes behind the camera and off-centre nodes.
import { Matrix4, PerspectiveCamera, Vector3 } from "three";
import { describe, expect, it } from "vitest";
import { pickNode, type PickView } from "./scene_pick";

const WIDTH = 800;
const HEIGHT = 600;

function viewFrom(position: [number, number, number]): { view: PickView; camera: PerspectiveCamera } {
  const camera = new PerspectiveCamera(50, WIDTH / HEIGHT, 0.05, 100);
  camera.position.set(...position);
  camera.lookAt(0, 0, 0);
  camera.updateMatrixWorld();
  const vp = new Matrix4().multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse);
  return {
    camera,
    view: { viewProjection: vp.elements, lensY: camera.projectionMatrix.elements[5], width: WIDTH, height: HEIGHT },
  };
}

/** Where three.js itself draws a point, in CSS pixels. */
function screenOf(camera: PerspectiveCamera, p: [number, number, number]) {
  const v = new Vector3(...p).project(camera);
  return { x: ((v.x + 1) / 2) * WIDTH, y: ((1 - v.y) / 2) * HEIGHT };
}

const radius = (r: number) => () => r;

describe("picking a node under the pointer", () => {
  // Camera 5 units from a node at the origin: the disc is 0.04 × lens × 300 / 5 pixels in radius.
  const { view } = viewFrom([0, 0, 5]);
  const discRadius = (0.04 * (1 / Math.tan((25 * Math.PI) / 180)) * (HEIGHT / 2)) / 5;

  it.each([
    { name: "the centre", dx: 0, want: 0 },
    { name: "just inside the edge", dx: discRadius - 0.2, want: 0 },
    { name: "just outside the edge", dx: discRadius + 0.2, want: -1 },
  ])("a click at $name of a sphere's disc", ({ dx, want }) => {
    expect(pickNode([0, 0, 0], radius(0.04), view, WIDTH / 2 + dx, HEIGHT / 2)).toBe(want);
  });

  it("the slop widens every disc by that many pixels", () => {
    expect(pickNode([0, 0, 0], radius(0.04), view, WIDTH / 2 + discRadius + 2, HEIGHT / 2, 3)).toBe(0);
  });

  it("a bigger radius (the selected node) is picked further out", () => {
    const x = WIDTH / 2 + discRadius * 1.4;
    expect(pickNode([0, 0, 0], radius(0.04), view, x, HEIGHT / 2)).toBe(-1);
    expect(pickNode([0, 0, 0], radius(0.06), view, x, HEIGHT / 2)).toBe(0);
  });

  it.each([
    { name: "front first", positions: [0, 0, 1, 0, 0, -1], want: 0 },
    { name: "front last", positions: [0, 0, -1, 0, 0, 1], want: 1 },
  ])("overlapping spheres: the front-most wins ($name)", ({ positions, want }) => {
    expect(pickNode(positions, radius(0.04), view, WIDTH / 2, HEIGHT / 2)).toBe(want);
  });

  it("a node behind the camera is never picked", () => {
    expect(pickNode([0, 0, 8], radius(0.04), view, WIDTH / 2, HEIGHT / 2)).toBe(-1);
  });

  it("off-centre nodes are found where three.js draws them, from an oblique camera", () => {
    const oblique = viewFrom([3.5, 2.4, 3.5]);
    const nodes: [number, number, number][] = [
      [0.8, -0.3, 0.1],
      [-0.6, 0.7, -0.9],
      [0.2, 0.9, 0.95],
    ];
    const flat = nodes.flat();
    nodes.forEach((p, i) => {
      const at = screenOf(oblique.camera, p);
      expect(pickNode(flat, radius(0.04), oblique.view, at.x, at.y), `node ${i}`).toBe(i);
      expect(pickNode(flat, radius(0.04), oblique.view, at.x + 30, at.y), `beside node ${i}`).toBe(-1);
    });
  });
});
