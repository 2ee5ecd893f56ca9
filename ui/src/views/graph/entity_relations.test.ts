// Relation lists of the entity panel and the view's small labels.
import { describe, expect, it } from "vitest";
import type { KgGraph } from "../../api/types";
import { completionDescription } from "../../stores/graph";
import { chunksDone, extractionPercent, firstItems, kgHeaderCounts, relationLists } from "./entity_relations";

function hub(outgoing: number): KgGraph {
  const nodes = [{ id: 1, name: "Hub", kind: "", summary: "", mention_count: 1, x: 0, y: 0, z: 0, cluster: 0 }];
  const edges = [];
  for (let i = 0; i < outgoing; i++) {
    nodes.push({ id: 100 + i, name: `N${i}`, kind: "term", summary: "", mention_count: 1, x: 0, y: 0, z: 0, cluster: 1 });
    edges.push({ source: 1, target: 100 + i, label: "uses", weight: 1, evidence_chunk_id: null });
  }
  edges.push({ source: 555, target: 1, label: "part of", weight: 1, evidence_chunk_id: null });
  return {
    workspace_id: "w",
    nodes,
    edges,
    stats: { entity_count: nodes.length, relation_count: edges.length, processed_chunks: 1, total_chunks: 1 },
  };
}

describe("relation lists", () => {
  it("15 outgoing relations show 12 rows and three more", () => {
    const { outgoing, incoming } = relationLists(hub(15), 1);
    expect(outgoing).toHaveLength(15);
    const { shown, more } = firstItems(outgoing);
    expect(shown).toHaveLength(12);
    expect(more).toBe(3);
    expect(shown[0]).toEqual({ label: "uses", otherId: 100, otherName: "N0" });
    expect(incoming).toEqual([{ label: "part of", otherId: 555, otherName: "555" }]);
  });
});

describe("labels", () => {
  it.each([
    { processed: 3, total: 0, text: "3 chunks", percent: 0 },
    { processed: 3, total: 12, text: "3/12 chunks", percent: 25 },
    { processed: 15, total: 12, text: "15/12 chunks", percent: 100 },
  ])("progress $processed of $total", ({ processed, total, text, percent }) => {
    expect(chunksDone(processed, total)).toBe(text);
    expect(extractionPercent(processed, total)).toBe(percent);
  });

  it.each([
    { failed: 0, want: "4 new entities, 2 new relations." },
    { failed: 3, want: "4 new entities, 2 new relations, 3 failed." },
  ])("completion toast with $failed failed", ({ failed, want }) => {
    expect(completionDescription({ processed: 9, new_entities: 4, new_relations: 2, failed })).toBe(want);
  });
});

describe("header counts during an extraction", () => {
  // A loaded graph of 5,143 chunks, 40 entities and 12 relations, 100 chunks processed earlier.
  const loaded: KgGraph = {
    ...hub(39),
    edges: hub(11).edges,
    stats: { entity_count: 40, relation_count: 12, processed_chunks: 100, total_chunks: 5143 },
  };
  const progress = (total: number, processed: number, new_entities: number, new_relations: number) => ({
    workspace_id: "w",
    total,
    processed,
    new_entities,
    new_relations,
    failed: 0,
    current_file: null,
  });

  it.each([
    { name: "no run", run: null, want: { entities: 40, relations: 12, processed: 100, total: 5143 } },
    {
      name: "a run before its first count",
      run: progress(0, 0, 0, 0),
      want: { entities: 40, relations: 12, processed: 100, total: 5143 },
    },
    {
      name: "a run over the rest",
      run: progress(5043, 7, 9, 4),
      want: { entities: 49, relations: 16, processed: 107, total: 5143 },
    },
    {
      name: "a re-extraction that cleared the graph",
      run: progress(5143, 3, 5, 2),
      want: { entities: 5, relations: 2, processed: 3, total: 5143 },
    },
  ])("$name", ({ run, want }) => {
    expect(kgHeaderCounts(loaded, run)).toEqual(want);
  });
});
