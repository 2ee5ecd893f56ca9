// GraphScene: the three-dimensional drawing shared by both graph modes. All nodes are one point cloud
// shaded as spheres and all edges one line buffer, so the whole graph is a couple of draw calls; a node
// is picked on the CPU in screen space, and only the looks of nodes whose highlight changes are uploaded.
import { Canvas, useFrame, useThree } from "@react-three/fiber";
import { useEffect, useLayoutEffect, useMemo, useRef } from "react";
import {
  AdditiveBlending,
  BufferGeometry,
  CanvasTexture,
  Float32BufferAttribute,
  LineBasicMaterial,
  Matrix4,
  PerspectiveCamera,
  PointsMaterial,
  Vector2,
  type BufferAttribute,
} from "three";
import type { GraphPulse } from "../../stores/graph";
import { createEdgeMaterial, createNodeGeometry, createNodeMaterial } from "./node_sprites";
import { OrbitCamera } from "./orbit_controls";
import {
  LOOK_ACTIVE,
  LOOK_BASE,
  LOOK_SELECTED,
  activeIndices,
  activeScale,
  edgeSegments,
  haloLook,
  indexNodes,
  lookStyle,
  planLooks,
  pulseEdgeOpacity,
  type SceneGraph,
} from "./scene_math";
import { renderQuality } from "./render_quality";
import { pickNode } from "./scene_pick";

export interface GraphSceneProps {
  graph: SceneGraph;
  pulse: GraphPulse | null;
  selectedId: number | null;
  onSelect: (id: number | null) => void;
  /** Called once after the first frame that shows this graph (used to time the first draw). */
  onFirstFrame?: () => void;
}

const BACKGROUND = "#06070d";
// Clicks that moved further than this many pixels were drags, not picks.
const CLICK_SLOP = 4;
// Pixels added round every sphere when picking, so the antialiased rim and the smallest far spheres count.
const PICK_SLOP = 1;
// Past this many changed looks one whole upload is cheaper than many small ones.
const MAX_UPDATE_RANGES = 32;

export function GraphScene(props: GraphSceneProps) {
  const quality = useMemo(() => renderQuality(), []);
  return (
    <Canvas
      dpr={quality.dpr}
      gl={{ antialias: quality.antialias, alpha: true }}
      camera={{ position: [3.5, 2.4, 3.5], fov: 50, near: 0.05, far: 100 }}
      data-testid="graph-canvas"
    >
      <color attach="background" args={[BACKGROUND]} />
      <fog attach="fog" args={[BACKGROUND, 6, 14]} />
      <SceneContent {...props} multisampled={quality.antialias} />
      <Controls autoRotate={props.pulse === null} />
    </Canvas>
  );
}

function Controls({ autoRotate }: { autoRotate: boolean }) {
  const camera = useThree((s) => s.camera) as PerspectiveCamera;
  const element = useThree((s) => s.gl.domElement);
  const invalidate = useThree((s) => s.invalidate);
  const orbit = useMemo(() => new OrbitCamera(camera), [camera]);
  // Auto-rotation rests while the pointer is over the scene, so a small sphere can be aimed at.
  const hovered = useRef(false);

  useEffect(() => {
    const stop = orbit.attach(element);
    const enter = () => (hovered.current = true);
    const leave = () => (hovered.current = false);
    element.addEventListener("pointerenter", enter);
    element.addEventListener("pointerleave", leave);
    return () => {
      stop();
      element.removeEventListener("pointerenter", enter);
      element.removeEventListener("pointerleave", leave);
    };
  }, [orbit, element]);

  useFrame((_, dt) => {
    orbit.autoRotate = autoRotate && !hovered.current;
    if (orbit.update(Math.min(dt, 0.1))) invalidate();
  });
  return null;
}

function haloSprite(): CanvasTexture | null {
  if (typeof document === "undefined") return null;
  const size = 64;
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = size;
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  const g = ctx.createRadialGradient(size / 2, size / 2, 0, size / 2, size / 2, size / 2);
  g.addColorStop(0, "rgba(255,255,255,1)");
  g.addColorStop(0.4, "rgba(255,255,255,0.55)");
  g.addColorStop(1, "rgba(255,255,255,0)");
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, size, size);
  return new CanvasTexture(canvas);
}

function SceneContent(props: GraphSceneProps & { multisampled: boolean }) {
  const { graph, pulse, selectedId, onSelect, onFirstFrame, multisampled } = props;
  const count = graph.nodes.length;
  const index = useMemo(() => indexNodes(graph.nodes), [graph]);
  const firstFrameDone = useRef(false);
  const camera = useThree((s) => s.camera) as PerspectiveCamera;
  const element = useThree((s) => s.gl.domElement);
  const clock = useThree((s) => s.clock);

  const nodeGeometry = useMemo(() => createNodeGeometry(graph.nodes), [graph]);
  const nodeMaterial = useMemo(() => createNodeMaterial(multisampled), [multisampled]);
  const edgeGeometry = useMemo(() => {
    const g = new BufferGeometry();
    g.setAttribute("position", new Float32BufferAttribute(edgeSegments(graph, index), 3));
    return g;
  }, [graph, index]);
  const edgeMaterial = useMemo(() => createEdgeMaterial(), []);

  const active = useMemo(() => activeIndices(pulse?.activeNodeIds, index), [pulse, index]);
  const activeSet = useMemo(() => new Set(active.map((i) => graph.nodes[i].id)), [active, graph]);
  const pulseGeometry = useMemo(() => {
    if (active.length < 2) return null;
    const segments = edgeSegments(graph, index, (e) => activeSet.has(e.source) && activeSet.has(e.target));
    if (segments.length === 0) return null;
    const g = new BufferGeometry();
    g.setAttribute("position", new Float32BufferAttribute(segments, 3));
    return g;
  }, [active, activeSet, graph, index]);
  const pulseMaterial = useMemo(
    () => new LineBasicMaterial({ color: "#a5d8ff", transparent: true, depthWrite: false, toneMapped: false }),
    [],
  );
  const haloGeometry = useMemo(() => {
    if (active.length === 0) return null;
    const positions: number[] = [];
    for (const i of active) positions.push(graph.nodes[i].x, graph.nodes[i].y, graph.nodes[i].z);
    const g = new BufferGeometry();
    g.setAttribute("position", new Float32BufferAttribute(positions, 3));
    return g;
  }, [active, graph]);
  const haloMaterial = useMemo(
    () =>
      new PointsMaterial({
        color: "#bae6fd",
        map: haloSprite(),
        sizeAttenuation: true,
        blending: AdditiveBlending,
        transparent: true,
        depthWrite: false,
        toneMapped: false,
      }),
    [],
  );

  useEffect(() => () => nodeGeometry.dispose(), [nodeGeometry]);
  useEffect(() => () => edgeGeometry.dispose(), [edgeGeometry]);
  useEffect(() => () => pulseGeometry?.dispose(), [pulseGeometry]);
  useEffect(() => () => haloGeometry?.dispose(), [haloGeometry]);
  useEffect(
    () => () => {
      edgeMaterial.dispose();
      nodeMaterial.dispose();
      pulseMaterial.dispose();
      haloMaterial.map?.dispose();
      haloMaterial.dispose();
    },
    [edgeMaterial, nodeMaterial, pulseMaterial, haloMaterial],
  );
  useEffect(() => {
    firstFrameDone.current = false;
  }, [nodeGeometry]);

  // The looks of the nodes whose highlight changed, whenever the pulse or the selection changes. The
  // firing size follows the clock through a uniform, so nothing is written per frame.
  const highlighted = useRef<{ geometry: BufferGeometry | null; indices: number[] }>({ geometry: null, indices: [] });
  useLayoutEffect(() => {
    const looks = nodeGeometry.getAttribute("nodeLook") as BufferAttribute;
    const previous = highlighted.current.geometry === nodeGeometry ? highlighted.current.indices : [];
    const selected = selectedId === null ? undefined : index.get(selectedId);
    const plan = planLooks(active, selected, previous);
    const changed: number[] = [];
    for (const i of plan.reset) {
      looks.array[i] = LOOK_BASE;
      changed.push(i);
    }
    for (const [i, look] of plan.draw) {
      if (looks.array[i] === look) continue;
      looks.array[i] = look;
      changed.push(i);
    }
    if (changed.length > 0) {
      looks.clearUpdateRanges();
      if (changed.length <= MAX_UPDATE_RANGES) for (const i of changed) looks.addUpdateRange(i, 1);
      looks.needsUpdate = true;
    }
    highlighted.current = { geometry: nodeGeometry, indices: [...plan.draw.keys()] };
  }, [nodeGeometry, index, active, selectedId]);

  // Picking and hovering, read against the frame on screen. `live` keeps the latest props for the
  // listeners, which stay attached for the life of the canvas.
  const live = useRef({ graph, onSelect, nodeGeometry });
  live.current = { graph, onSelect, nodeGeometry };
  const scratch = useMemo(() => ({ viewProjection: new Matrix4(), buffer: new Vector2() }), []);
  const hoverAt = useRef<{ x: number; y: number } | null>(null);
  const pickAt = useMemo(
    () =>
      (clientX: number, clientY: number): number => {
        const geometry = live.current.nodeGeometry;
        const looks = (geometry.getAttribute("nodeLook") as BufferAttribute).array;
        const positions = (geometry.getAttribute("position") as BufferAttribute).array;
        const rect = element.getBoundingClientRect();
        // Sphere radius by look (base, selected, firing), as drawn this moment.
        const t = clock.elapsedTime;
        const radii = [LOOK_BASE, LOOK_SELECTED, LOOK_ACTIVE].map((look) => lookStyle(look, t).scale);
        const radiusOf = (i: number) => radii[looks[i]] ?? radii[LOOK_BASE];
        scratch.viewProjection.multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse);
        const view = {
          viewProjection: scratch.viewProjection.elements,
          lensY: camera.projectionMatrix.elements[5],
          width: rect.width,
          height: rect.height,
        };
        return pickNode(positions, radiusOf, view, clientX - rect.left, clientY - rect.top, PICK_SLOP);
      },
    [camera, clock, element, scratch],
  );

  useEffect(() => {
    let down: { x: number; y: number; id: number } | null = null;
    const onDown = (e: PointerEvent) => {
      if (e.button === 0) down = { x: e.clientX, y: e.clientY, id: e.pointerId };
    };
    const onUp = (e: PointerEvent) => {
      const start = down;
      down = null;
      if (!start || e.pointerId !== start.id) return;
      if (Math.hypot(e.clientX - start.x, e.clientY - start.y) > CLICK_SLOP) return;
      const hit = pickAt(e.clientX, e.clientY);
      const { graph: g, onSelect: select } = live.current;
      select(hit >= 0 ? g.nodes[hit].id : null);
    };
    const onMove = (e: PointerEvent) => {
      if (e.buttons === 0) hoverAt.current = { x: e.clientX, y: e.clientY };
    };
    const onLeave = () => {
      hoverAt.current = null;
      element.style.cursor = "";
    };
    element.addEventListener("pointerdown", onDown);
    element.addEventListener("pointerup", onUp);
    element.addEventListener("pointermove", onMove);
    element.addEventListener("pointerleave", onLeave);
    return () => {
      element.removeEventListener("pointerdown", onDown);
      element.removeEventListener("pointerup", onUp);
      element.removeEventListener("pointermove", onMove);
      element.removeEventListener("pointerleave", onLeave);
      element.style.cursor = "";
    };
  }, [element, pickAt]);

  useFrame(({ gl }) => {
    const t = clock.elapsedTime;
    const uniforms = nodeMaterial.uniforms;
    uniforms.uViewportHeight.value = gl.getDrawingBufferSize(scratch.buffer).y;
    if (active.length > 0) uniforms.uActiveScale.value = activeScale(t);
    if (pulse) {
      const s = Math.max(0, (Date.now() - pulse.startedAt) / 1000);
      pulseMaterial.opacity = pulseEdgeOpacity(s, t);
      const halo = haloLook(s, t);
      haloMaterial.opacity = halo.opacity;
      // Point sizes are given in scene units; the renderer's attenuation leaves out the lens factor.
      haloMaterial.size = halo.size * camera.projectionMatrix.elements[5];
    }
    // At most one hover test per frame, against the frame last drawn.
    const hover = hoverAt.current;
    if (hover) {
      hoverAt.current = null;
      element.style.cursor = pickAt(hover.x, hover.y) >= 0 ? "pointer" : "";
    }
    if (!firstFrameDone.current && count > 0) {
      firstFrameDone.current = true;
      if (onFirstFrame) requestAnimationFrame(() => onFirstFrame());
    }
  });

  return (
    <>
      {count > 0 && <points geometry={nodeGeometry} material={nodeMaterial} frustumCulled={false} renderOrder={-1} />}
      <lineSegments geometry={edgeGeometry} material={edgeMaterial} frustumCulled={false} />
      {pulseGeometry && <lineSegments geometry={pulseGeometry} material={pulseMaterial} frustumCulled={false} />}
      {haloGeometry && <points geometry={haloGeometry} material={haloMaterial} frustumCulled={false} />}
    </>
  );
}
