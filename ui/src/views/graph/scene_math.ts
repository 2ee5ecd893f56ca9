// What the graph scene draws, as plain data: cluster colours, the scene form of both graphs, edge
// buffers and the per-frame highlight curves. Kept free of three.js so it is cheap to test.
import type { KgGraph } from "../../api/types";

export interface SceneNode {
  id: number;
  x: number;
  y: number;
  z: number;
  cluster: number;
}
export interface SceneEdge {
  source: number;
  target: number;
  weight?: number;
}
export interface SceneGraph {
  nodes: SceneNode[];
  edges: SceneEdge[];
}

export type Rgb = readonly [number, number, number];

export const CLUSTER_PALETTE: readonly Rgb[] = [
  [0.55, 0.7, 1],
  [0.4, 0.85, 0.95],
  [0.95, 0.65, 0.85],
  [0.6, 0.95, 0.75],
  [1, 0.75, 0.5],
  [0.85, 0.65, 1],
  [0.95, 0.85, 0.55],
  [0.55, 0.95, 0.95],
  [0.85, 0.55, 0.65],
  [0.7, 0.85, 0.55],
];

export const BASE_SCALE = 0.04;
export const SELECTED_SCALE = 0.06;
export const ACTIVE_GAIN = 2.2;
export const SELECTED_GAIN = 1.6;

/** The base colour of a cluster; clusters beyond the palette wrap round. */
export function clusterColor(cluster: number): Rgb {
  const n = CLUSTER_PALETTE.length;
  const at = ((Math.trunc(cluster) % n) + n) % n;
  return CLUSTER_PALETTE[at];
}

export function kgGraphToSceneGraph(graph: KgGraph): SceneGraph {
  return {
    nodes: graph.nodes.map(({ id, x, y, z, cluster }) => ({ id, x, y, z, cluster })),
    edges: graph.edges.map(({ source, target, weight }) => ({ source, target, weight })),
  };
}

/** Node id to its position in `nodes` (the instance index). */
export function indexNodes(nodes: readonly SceneNode[]): Map<number, number> {
  const index = new Map<number, number>();
  nodes.forEach((node, i) => index.set(node.id, i));
  return index;
}

/**
 * One segment (two xyz points) per edge whose two endpoints are nodes of the graph; edges naming an
 * unknown node are left out. `keep` narrows the edges further (the pulse draws only active pairs).
 */
export function edgeSegments(
  graph: SceneGraph,
  index: Map<number, number>,
  keep: (edge: SceneEdge) => boolean = () => true,
): Float32Array {
  const out: number[] = [];
  for (const edge of graph.edges) {
    const a = index.get(edge.source);
    const b = index.get(edge.target);
    if (a === undefined || b === undefined || !keep(edge)) continue;
    const s = graph.nodes[a];
    const t = graph.nodes[b];
    out.push(s.x, s.y, s.z, t.x, t.y, t.z);
  }
  return new Float32Array(out);
}

/** The pulse's ids that are nodes of the graph, as instance indices, without repeats. */
export function activeIndices(ids: readonly number[] | undefined, index: Map<number, number>): number[] {
  const out = new Set<number>();
  for (const id of ids ?? []) {
    const at = index.get(id);
    if (at !== undefined) out.add(at);
  }
  return [...out];
}

export function activeScale(t: number): number {
  return BASE_SCALE * (1.3 + 0.3 * Math.sin(5 * t));
}

/** Opacity of the edges between active nodes, `s` seconds into the pulse: gone after 2 seconds. */
export function pulseEdgeOpacity(s: number, t: number): number {
  return Math.max(0, 1 - s / 2) * (0.6 + 0.4 * Math.sin(6 * t));
}

/** The halo's flash (shrinking over 0.4 s) and then its faint breathing glow. */
export function haloLook(s: number, t: number): { opacity: number; size: number } {
  const f = Math.max(0, 1 - s / 0.4);
  return {
    opacity: 0.45 * (f + (1 - f) * 0.5 * (0.6 + 0.4 * Math.sin(4 * t))),
    size: 0.32 + 0.18 * f,
  };
}

export interface Highlight {
  scale: number;
  gain: number;
}

/** How a node is drawn: at base, as the selection, or firing with the chat pulse. */
export const LOOK_BASE = 0;
export const LOOK_SELECTED = 1;
export const LOOK_ACTIVE = 2;
export type NodeLook = typeof LOOK_BASE | typeof LOOK_SELECTED | typeof LOOK_ACTIVE;

/** Size and colour gain of a look at scene time `t`; only the active look changes with time. */
export function lookStyle(look: number, t: number): Highlight {
  if (look === LOOK_ACTIVE) return { scale: activeScale(t), gain: ACTIVE_GAIN };
  if (look === LOOK_SELECTED) return { scale: SELECTED_SCALE, gain: SELECTED_GAIN };
  return { scale: BASE_SCALE, gain: 1 };
}

/**
 * The look of every highlighted node: active nodes fire, the selected node (unless active) is enlarged.
 * Nodes highlighted before but not now come back in `reset`. Worked out only when the pulse or the
 * selection changes; the firing size follows the clock in the drawing itself.
 */
export function planLooks(
  active: readonly number[],
  selected: number | undefined,
  previous: Iterable<number>,
): { draw: Map<number, NodeLook>; reset: number[] } {
  const draw = new Map<number, NodeLook>();
  for (const i of active) draw.set(i, LOOK_ACTIVE);
  if (selected !== undefined && !draw.has(selected)) draw.set(selected, LOOK_SELECTED);
  const reset = [...previous].filter((i) => !draw.has(i));
  return { draw, reset };
}
