// Compiles the scene's shaders once, on a throw-away one-pixel canvas, while the graph is still being
// built: a software rasteriser spends most of a cold first frame compiling, and the browser keeps the
// compiled programs for the real canvas. Page thread only; runs at most once per page.
import {
  BufferGeometry,
  Float32BufferAttribute,
  Fog,
  LineSegments,
  PerspectiveCamera,
  Points,
  Scene,
  WebGLRenderer,
} from "three";
import { createEdgeMaterial, createNodeGeometry, createNodeMaterial } from "./node_sprites";
import { renderQuality } from "./render_quality";

let done = false;

export function warmUpScene(): void {
  if (done || typeof WebGLRenderingContext === "undefined") return;
  done = true;
  const quality = renderQuality();
  // A GPU compiles quickly enough on its own.
  if (quality.antialias) return;
  try {
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 1;
    const renderer = new WebGLRenderer({
      canvas,
      antialias: quality.antialias,
      alpha: true,
      powerPreference: "high-performance",
    });
    const scene = new Scene();
    scene.fog = new Fog("#06070d", 6, 14);
    const nodes = createNodeGeometry([{ id: 0, x: 0, y: 0, z: 0, cluster: 0 }]);
    const nodeMaterial = createNodeMaterial(quality.antialias);
    const edges = new BufferGeometry();
    edges.setAttribute("position", new Float32BufferAttribute([0, 0, 0, 0.1, 0, 0], 3));
    const edgeMaterial = createEdgeMaterial();
    scene.add(new Points(nodes, nodeMaterial), new LineSegments(edges, edgeMaterial));
    const camera = new PerspectiveCamera(50, 1, 0.05, 100);
    camera.position.set(3.5, 2.4, 3.5);
    camera.lookAt(0, 0, 0);
    renderer.render(scene, camera);
    nodes.dispose();
    edges.dispose();
    nodeMaterial.dispose();
    edgeMaterial.dispose();
    renderer.dispose();
    renderer.forceContextLoss();
  } catch {
    // Only a head start: the real canvas compiles (and reports) on its own.
  }
}
