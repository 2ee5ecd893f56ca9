// What the graph view's buttons do: build or load a graph, start, cancel and clear the extraction, ask
// for a chunk summary. Each updates the graph store and reports failures through `notify` (a toast).
import { chatApi } from "../../api/chat";
import { errorText } from "../../api/errors";
import { graphApi } from "../../api/graph";
import { kgApi } from "../../api/kg";
import type { KgExtractStats } from "../../api/types";
import { useGraphStore } from "../../stores/graph";
import type { Toast } from "../../components/toast";

export type Notify = (toast: Omit<Toast, "id">) => void;

const store = () => useGraphStore.getState();

export async function buildPassageGraph(workspaceId: string, notify: Notify): Promise<void> {
  store().setBuilding(workspaceId, true);
  store().setError(workspaceId, null);
  try {
    const graph = await graphApi.build({ workspace_id: workspaceId, k_neighbours: 6, min_similarity: 0.55 });
    store().setGraph(workspaceId, graph);
  } catch (err) {
    const text = errorText(err);
    store().setError(workspaceId, text);
    notify({ variant: "error", title: "Couldn't build the graph", description: text });
  } finally {
    store().setBuilding(workspaceId, false);
  }
}

export async function loadKnowledgeGraph(workspaceId: string, notify: Notify): Promise<void> {
  store().setKgBuilding(workspaceId, true);
  store().setKgError(workspaceId, null);
  try {
    store().setKgGraph(workspaceId, await kgApi.build(workspaceId));
  } catch (err) {
    const text = errorText(err);
    store().setKgError(workspaceId, text);
    notify({ variant: "error", title: "Couldn't build the knowledge graph", description: text });
  } finally {
    store().setKgBuilding(workspaceId, false);
  }
}

/** Starts an extraction; its progress and end arrive as events, only a failure is handled here. */
export async function startExtraction(workspaceId: string, force: boolean, notify: Notify): Promise<void> {
  store().setKgExtraction(workspaceId, {
    workspace_id: workspaceId,
    total: 0,
    processed: 0,
    new_entities: 0,
    new_relations: 0,
    failed: 0,
    current_file: null,
  });
  try {
    await kgApi.extract(workspaceId, force);
  } catch (err) {
    store().setKgExtraction(workspaceId, null);
    notify({ variant: "error", title: "Extraction failed", description: errorText(err) });
  }
}

export async function cancelExtraction(workspaceId: string, notify: Notify): Promise<void> {
  try {
    await kgApi.cancel(workspaceId);
    store().setKgExtraction(workspaceId, null);
  } catch (err) {
    notify({ variant: "error", title: "Couldn't cancel", description: errorText(err) });
  }
}

/** Asks first (the page's confirm may answer through a promise); clears only after a yes. */
export async function clearKnowledgeGraph(
  workspaceId: string,
  confirm: (question: string) => boolean | Promise<boolean>,
  notify: Notify,
): Promise<void> {
  const yes = await confirm("Clear the extracted knowledge graph? You can re-extract it later.");
  if (yes !== true) return;
  try {
    await kgApi.clear(workspaceId);
    store().invalidateKg(workspaceId);
    notify({ variant: "info", title: "Knowledge graph cleared" });
  } catch (err) {
    notify({ variant: "error", title: "Clear failed", description: errorText(err) });
  }
}

export async function requestSummary(workspaceId: string, chunkId: number, notify: Notify): Promise<void> {
  store().setSummary(chunkId, { status: "loading", text: "" });
  try {
    const { summary } = await chatApi.summarizeChunk({ workspace_id: workspaceId, chunk_id: chunkId });
    store().setSummary(chunkId, { status: "ready", text: summary ? summary : "(empty response)" });
  } catch (err) {
    const text = errorText(err);
    store().setSummary(chunkId, { status: "error", text });
    notify({ variant: "error", title: "Couldn't summarize chunk", description: text });
  }
}

/** The description of the "Knowledge graph ready" toast. */
export function completionDescription(stats: KgExtractStats): string {
  const failed = stats.failed > 0 ? `, ${stats.failed} failed` : "";
  return `${stats.new_entities} new entities, ${stats.new_relations} new relations${failed}.`;
}
