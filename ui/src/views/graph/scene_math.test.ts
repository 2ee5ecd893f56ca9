// The scene's data rules: palette wrap-round, skipped edges, the highlight plan and the pulse curves.
import { describe, expect, it } from "vitest";
import type { KgGraph } from "../../api/types";
import {
  ACTIVE_GAIN,
  BASE_SCALE,
  CLUSTER_PALETTE,
  SELECTED_GAIN,
  SELECTED_SCALE,
  activeIndices,
  clusterColor,
  edgeSegments,
  haloLook,
  LOOK_ACTIVE,
  LOOK_BASE,
  LOOK_SELECTED,
  indexNodes,
  kgGraphToSceneGraph,
  lookStyle,
  planLooks,
  pulseEdgeOpacity,
  type SceneGraph,
} from "./scene_math";

const graph: SceneGraph = {
  nodes: [
    { id: 10, x: 0, y: 0, z: 0, cluster: 0 },
    { id: 11, x: 1, y: 0, z: 0, cluster: 1 },
    { id: 12, x: 0, y: 1, z: 0, cluster: 12 },
  ],
  edges: [
    { source: 10, target: 11 },
    { source: 11, target: 99 },
    { source: 12, target: 10 },
  ],
};
const index = indexNodes(graph.nodes);

describe("colours and scene form", () => {
  it.each([
    { cluster: 0, want: CLUSTER_PALETTE[0] },
    { cluster: 9, want: CLUSTER_PALETTE[9] },
    { cluster: 12, want: CLUSTER_PALETTE[2] },
  ])("cluster $cluster takes palette entry cluster mod 10", ({ cluster, want }) => {
    expect(clusterColor(cluster)).toEqual(want);
  });

  it("a knowledge graph keeps only what the scene draws", () => {
    const kg: KgGraph = {
      workspace_id: "w",
      nodes: [{ id: 1, name: "A", kind: "person", summary: "s", mention_count: 3, x: 0.5, y: -1, z: 1, cluster: 4 }],
      edges: [{ source: 1, target: 2, label: "knows", weight: 0.5, evidence_chunk_id: 7 }],
      stats: { entity_count: 1, relation_count: 1, processed_chunks: 1, total_chunks: 1 },
    };
    expect(kgGraphToSceneGraph(kg)).toEqual({
      nodes: [{ id: 1, x: 0.5, y: -1, z: 1, cluster: 4 }],
      edges: [{ source: 1, target: 2, weight: 0.5 }],
    });
  });
});

describe("edges", () => {
  it("edges with an unknown endpoint are skipped", () => {
    expect(Array.from(edgeSegments(graph, index))).toEqual([0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0]);
  });

  it("the pulse keeps only edges whose two ends are active", () => {
    const active = new Set([10, 12]);
    const segments = edgeSegments(graph, index, (e) => active.has(e.source) && active.has(e.target));
    expect(Array.from(segments)).toEqual([0, 1, 0, 0, 0, 0]);
  });
});

describe("highlights", () => {
  it("pulse ids outside the graph are ignored", () => {
    expect(activeIndices([99, 11, 11, 42], index)).toEqual([1]);
    expect(activeIndices(undefined, index)).toEqual([]);
  });

  it("an active node fires, the selected one grows unless it is active", () => {
    const plan = planLooks([0], 0, []);
    expect([...plan.draw]).toEqual([[0, LOOK_ACTIVE]]);
    const both = planLooks([0], 2, []);
    expect(both.draw.get(2)).toBe(LOOK_SELECTED);
  });

  it.each([
    { look: LOOK_BASE, t: 0.3, want: { scale: BASE_SCALE, gain: 1 } },
    { look: LOOK_SELECTED, t: 0.3, want: { scale: SELECTED_SCALE, gain: SELECTED_GAIN } },
    { look: LOOK_ACTIVE, t: 0.3, want: { scale: BASE_SCALE * (1.3 + 0.3 * Math.sin(1.5)), gain: ACTIVE_GAIN } },
    { look: LOOK_ACTIVE, t: Math.PI / 10, want: { scale: BASE_SCALE * 1.6, gain: ACTIVE_GAIN } },
  ])("look $look at t=$t is drawn at its size and colour gain", ({ look, t, want }) => {
    const got = lookStyle(look, t);
    expect(got.scale).toBeCloseTo(want.scale, 12);
    expect(got.gain).toBe(want.gain);
  });

  it("moving the selection from A to B returns A to base, clearing it returns B", () => {
    const a = planLooks([], 0, []);
    const b = planLooks([], 1, a.draw.keys());
    expect(b.reset).toEqual([0]);
    expect([...b.draw.keys()]).toEqual([1]);
    const none = planLooks([], undefined, b.draw.keys());
    expect(none.reset).toEqual([1]);
    expect(none.draw.size).toBe(0);
  });

  it("with neither pulse nor selection there is nothing to write", () => {
    const plan = planLooks([], undefined, []);
    expect(plan.draw.size + plan.reset.length).toBe(0);
  });

  it("a replacing pulse returns the first answer's nodes to base", () => {
    const first = planLooks([0, 1], undefined, []);
    const second = planLooks([2], undefined, first.draw.keys());
    expect(second.reset.sort()).toEqual([0, 1]);
  });

  it("a selected node that starts firing takes the firing look, and keeps it when deselected", () => {
    const selected = planLooks([], 1, []);
    const firing = planLooks([1], 1, selected.draw.keys());
    expect(firing.draw.get(1)).toBe(LOOK_ACTIVE);
    expect(firing.reset).toEqual([]);
    const deselected = planLooks([1], undefined, firing.draw.keys());
    expect(deselected.draw.get(1)).toBe(LOOK_ACTIVE);
    expect(deselected.reset).toEqual([]);
  });
});

describe("pulse curves", () => {
  it("pulse edges fade out within two seconds", () => {
    const t = Math.PI / 12; // sin 6t = 1
    expect(pulseEdgeOpacity(0, t)).toBeCloseTo(1);
    expect(pulseEdgeOpacity(1, t)).toBeCloseTo(0.5);
    expect(pulseEdgeOpacity(2, t)).toBe(0);
    expect(pulseEdgeOpacity(5, t)).toBe(0);
  });

  it("the halo flashes large and settles into a faint glow after 0.4 s", () => {
    const t = Math.PI / 8; // sin 4t = 1
    expect(haloLook(0, t)).toEqual({ opacity: 0.45, size: 0.5 });
    const later = haloLook(0.4, t);
    expect(later.size).toBeCloseTo(0.32);
    expect(later.opacity).toBeCloseTo(0.45 * 0.5);
    expect(haloLook(30, t)).toEqual(later);
  });
});
