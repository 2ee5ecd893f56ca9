// GraphScene: the three-dimensional drawing shared by both graph modes. All nodes are one instanced
// mesh and all edges one line buffer; per frame only the highlighted instances are rewritten.
import { Canvas, useFrame, useThree, type ThreeEvent } from "@react-three/fiber";
import { useEffect, useLayoutEffect, useMemo, useRef } from "react";
import {
  AdditiveBlending,
  BufferGeometry,
  CanvasTexture,
  Color,
  Float32BufferAttribute,
  InstancedMesh,
  LineBasicMaterial,
  MeshStandardMaterial,
  Object3D,
  PerspectiveCamera,
  Points,
  PointsMaterial,
  SRGBColorSpace,
  type WebGLProgramParametersWithUniforms,
} from "three";
import type { GraphPulse } from "../../stores/graph";
import { OrbitCamera } from "./orbit_controls";
import {
  BASE_SCALE,
  activeIndices,
  clusterColor,
  edgeSegments,
  haloLook,
  indexNodes,
  planHighlights,
  pulseEdgeOpacity,
  type SceneGraph,
} from "./scene_math";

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

export function GraphScene(props: GraphSceneProps) {
  return (
    <Canvas
      dpr={[1, 2]}
      gl={{ antialias: true, alpha: true }}
      camera={{ position: [3.5, 2.4, 3.5], fov: 50, near: 0.05, far: 100 }}
      onPointerMissed={() => props.onSelect(null)}
      data-testid="graph-canvas"
    >
      <color attach="background" args={[BACKGROUND]} />
      <fog attach="fog" args={[BACKGROUND, 6, 14]} />
      <ambientLight intensity={0.35} />
      <pointLight position={[6, 6, 6]} intensity={0.8} color="#a5b4fc" decay={0} />
      <pointLight position={[-6, -4, -4]} intensity={0.4} color="#22d3ee" decay={0} />
      <SceneContent {...props} />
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

// The emissive glow takes each instance's own colour instead of one colour for the whole mesh.
function tintEmissiveByInstance(shader: WebGLProgramParametersWithUniforms) {
  shader.fragmentShader = shader.fragmentShader.replace(
    "#include <emissivemap_fragment>",
    "#include <emissivemap_fragment>\n#ifdef USE_COLOR\n  totalEmissiveRadiance *= vColor.rgb;\n#endif",
  );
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

function SceneContent({ graph, pulse, selectedId, onSelect, onFirstFrame }: GraphSceneProps) {
  const count = graph.nodes.length;
  const index = useMemo(() => indexNodes(graph.nodes), [graph]);
  const meshRef = useRef<InstancedMesh>(null);
  const highlighted = useRef(new Set<number>());
  const firstFrameDone = useRef(false);

  const geometry = useMemo(() => {
    const g = new BufferGeometry();
    g.setAttribute("position", new Float32BufferAttribute(edgeSegments(graph, index), 3));
    return g;
  }, [graph, index]);
  const edgeMaterial = useMemo(
    () =>
      new LineBasicMaterial({
        color: "#3b4d75",
        transparent: true,
        opacity: 0.18,
        depthWrite: false,
        toneMapped: false,
      }),
    [],
  );
  const nodeMaterial = useMemo(() => {
    const m = new MeshStandardMaterial({
      roughness: 0.45,
      metalness: 0.15,
      emissive: new Color(1, 1, 1),
      emissiveIntensity: 0.4,
      toneMapped: false,
    });
    m.onBeforeCompile = tintEmissiveByInstance;
    return m;
  }, []);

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
  const haloRef = useRef<Points>(null);

  useEffect(() => () => geometry.dispose(), [geometry]);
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

  // Base position, size and colour of every instance, whenever the graph changes.
  const scratch = useMemo(() => ({ o: new Object3D(), c: new Color() }), []);
  const writeInstance = (mesh: InstancedMesh, i: number, scale: number, gain: number) => {
    const n = graph.nodes[i];
    scratch.o.position.set(n.x, n.y, n.z);
    scratch.o.scale.setScalar(scale);
    scratch.o.updateMatrix();
    mesh.setMatrixAt(i, scratch.o.matrix);
    const [r, g, b] = clusterColor(n.cluster);
    scratch.c.setRGB(r, g, b, SRGBColorSpace).multiplyScalar(gain);
    mesh.setColorAt(i, scratch.c);
  };
  useLayoutEffect(() => {
    const mesh = meshRef.current;
    if (!mesh) return;
    for (let i = 0; i < count; i++) writeInstance(mesh, i, BASE_SCALE, 1);
    mesh.instanceMatrix.needsUpdate = true;
    if (mesh.instanceColor) mesh.instanceColor.needsUpdate = true;
    mesh.computeBoundingSphere();
    highlighted.current = new Set();
    firstFrameDone.current = false;
  }, [graph, count]);

  useFrame(({ clock, camera }) => {
    const mesh = meshRef.current;
    if (mesh) {
      const t = clock.elapsedTime;
      const sel = selectedId === null ? undefined : index.get(selectedId);
      const plan = planHighlights(active, sel, t, highlighted.current);
      if (plan.draw.size > 0 || plan.reset.length > 0) {
        for (const i of plan.reset) writeInstance(mesh, i, BASE_SCALE, 1);
        for (const [i, h] of plan.draw) writeInstance(mesh, i, h.scale, h.gain);
        mesh.instanceMatrix.needsUpdate = true;
        if (mesh.instanceColor) mesh.instanceColor.needsUpdate = true;
        highlighted.current = new Set(plan.draw.keys());
      }
      if (pulse) {
        const s = Math.max(0, (Date.now() - pulse.startedAt) / 1000);
        pulseMaterial.opacity = pulseEdgeOpacity(s, t);
        const halo = haloLook(s, t);
        haloMaterial.opacity = halo.opacity;
        // Point sizes are given in scene units; the renderer's attenuation leaves out the lens factor.
        const fov = (camera as PerspectiveCamera).fov ?? 50;
        haloMaterial.size = halo.size / Math.tan(((fov / 2) * Math.PI) / 180);
      }
    }
    if (!firstFrameDone.current && count > 0) {
      firstFrameDone.current = true;
      if (onFirstFrame) requestAnimationFrame(() => onFirstFrame());
    }
  });

  const pick = (e: ThreeEvent<MouseEvent>) => {
    if (e.delta > CLICK_SLOP || e.instanceId === undefined) return;
    e.stopPropagation();
    const node = graph.nodes[e.instanceId];
    if (node) onSelect(node.id);
  };

  return (
    <>
      {count > 0 && (
        <instancedMesh
          key={count}
          ref={meshRef}
          args={[undefined, undefined, count]}
          material={nodeMaterial}
          frustumCulled={false}
          onClick={pick}
        >
          <sphereGeometry args={[1, 16, 16]} />
        </instancedMesh>
      )}
      <lineSegments geometry={geometry} material={edgeMaterial} frustumCulled={false} />
      {pulseGeometry && <lineSegments geometry={pulseGeometry} material={pulseMaterial} frustumCulled={false} />}
      {haloGeometry && <points ref={haloRef} geometry={haloGeometry} material={haloMaterial} frustumCulled={false} />}
    </>
  );
}
