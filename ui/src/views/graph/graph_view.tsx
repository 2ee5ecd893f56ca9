// KnowledgeGraphView (route /graph): the active workspace as a 3-D graph, either its passages wired by
// meaning ("Embeddings") or the entities a model extracted ("LLM graph"), with the detail panels.
import { Brain, LoaderCircle, Network, Play, RefreshCw, Sigma, Trash, CircleX } from "lucide-react";
import { useCallback, useEffect, useMemo, type ReactNode } from "react";
import { confirmAction } from "../../api/dialogs";
import { baseName, sourcesSummary } from "../../api/format";
import type { ChunkGraph, KgGraph, KgProgress, Workspace } from "../../api/types";
import { Badge } from "../../components/badge";
import { Button } from "../../components/button";
import { cn } from "../../components/cn";
import { Progress } from "../../components/progress";
import { Tooltip } from "../../components/tooltip";
import { useGraphStore, viewModeOf, type GraphViewMode } from "../../stores/graph";
import { useWorkspacesStore } from "../../stores/workspaces";
import { useStoreNotifier } from "../chat/use_store_notifier";
import { ChunkDetailPanel } from "./chunk_detail_panel";
import { EntityDetailPanel } from "./entity_detail_panel";
import { plural } from "../../lib/plural";
import { chunksDone, extractionPercent, kgHeaderCounts } from "./entity_relations";
import { GraphScene } from "./graph_scene";
import { warmUpScene } from "./scene_warmup";
import { kgGraphToSceneGraph } from "./scene_math";

// A performance mark when a graph is first on screen, for timing the view from outside.
const markFirstFrame = () => performance.mark("tovik:graph-first-frame");


export function GraphView() {
  useStoreNotifier();
  const workspace = useWorkspacesStore((s) => s.workspaces.find((w) => w.id === s.activeId) ?? null);
  if (!workspace) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 p-8 text-center">
        <Network className="size-10 text-muted-foreground" />
        <h2 className="text-lg font-semibold">Pick a workspace</h2>
        <p className="max-w-sm text-sm text-muted-foreground">
          Select a workspace from the sidebar. The 3D graph shows how its documents relate to each other.
        </p>
      </div>
    );
  }
  return <WorkspaceGraph key={workspace.id} workspace={workspace} />;
}

function WorkspaceGraph({ workspace }: { workspace: Workspace }) {
  const ws = workspace.id;
  const mode = useGraphStore((s) => viewModeOf(s, ws));
  const graph = useGraphStore((s) => s.byWorkspace[ws]);
  const building = useGraphStore((s) => s.building[ws] ?? false);
  const kg = useGraphStore((s) => s.kgByWorkspace[ws]);
  const kgBuilding = useGraphStore((s) => s.kgBuilding[ws] ?? false);
  const extraction = useGraphStore((s) => s.kgExtraction[ws] ?? null);

  const cancelExtraction = useGraphStore((s) => s.cancelExtraction);

  // Loading when shown and whenever the mode changes.
  useEffect(() => useGraphStore.getState().ensureLoaded(ws, mode), [ws, mode]);
  // The renderer is asked what it is, and a software one compiles the scene's shaders, while the graph
  // is being made rather than after it arrives.
  useEffect(() => warmUpScene(), []);

  // While shown, finished extractions are announced.
  useEffect(() => useGraphStore.getState().followCompletions(), []);

  return (
    <div className="flex h-full min-h-0">
      <div className="flex min-w-0 flex-1 flex-col">
        <Header
          workspace={workspace}
          mode={mode}
          graph={graph}
          building={building}
          kg={kg}
          kgBuilding={kgBuilding}
          extraction={extraction}
        />
        {extraction && <ExtractionBar progress={extraction} onCancel={() => void cancelExtraction(ws)} />}
        <div className="relative min-h-0 flex-1 bg-[#06070d]">
          {mode === "embeddings" ? (
            <PassageArea ws={ws} graph={graph} building={building} />
          ) : (
            <EntityArea ws={ws} kg={kg} loading={kgBuilding} extracting={extraction !== null} />
          )}
        </div>
      </div>
      <DetailPanel ws={ws} mode={mode} graph={graph} kg={kg} />
    </div>
  );
}

function Header(props: {
  workspace: Workspace;
  mode: GraphViewMode;
  graph?: ChunkGraph;
  building: boolean;
  kg?: KgGraph;
  kgBuilding: boolean;
  extraction: KgProgress | null;
}) {
  const { workspace, mode, graph, kg } = props;
  const ws = workspace.id;
  const setViewMode = useGraphStore((s) => s.setViewMode);
  const buildPassageGraph = useGraphStore((s) => s.buildPassageGraph);
  const summary = sourcesSummary(workspace.sources);
  return (
    <header className="flex flex-wrap items-center justify-between gap-3 border-b border-border bg-card px-5 py-3">
      <div className="flex min-w-0 items-center gap-3">
        <div className="flex size-9 items-center justify-center rounded-lg bg-primary/10 text-primary">
          <Network className="size-5" />
        </div>
        <div className="min-w-0">
          <h1 className="text-base font-semibold leading-tight">Knowledge Graph</h1>
          <div className="truncate text-xs text-muted-foreground">
            {workspace.name} ·{" "}
            <span className="font-mono" title={summary}>
              {summary}
            </span>
          </div>
        </div>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <div className="flex rounded-lg border border-border bg-muted p-0.5" role="group" aria-label="Graph mode">
          <ModeButton
            active={mode === "embeddings"}
            onClick={() => setViewMode(ws, "embeddings")}
            tip="Project chunk embeddings to 3D and wire similar ones together."
          >
            <Sigma /> Embeddings
          </ModeButton>
          <ModeButton
            active={mode === "kg"}
            onClick={() => setViewMode(ws, "kg")}
            tip="LLM extracts entities and labelled relations from each chunk."
          >
            <Brain /> LLM graph
          </ModeButton>
        </div>
        {mode === "embeddings" && graph && (
          <>
            <Badge variant="secondary">{plural(graph.nodes.length, "node", "nodes")}</Badge>
            <Badge variant="secondary">{plural(graph.edges.length, "edge", "edges")}</Badge>
            {graph.sampled && <Badge variant="warning">sampled from {graph.total_chunks}</Badge>}
            <Tooltip content="Rebuild graph">
              <Button
                variant="outline"
                size="sm"
                disabled={props.building}
                onClick={() => void buildPassageGraph(ws)}
              >
                <RefreshCw className={cn(props.building && "animate-spin")} /> Rebuild
              </Button>
            </Tooltip>
          </>
        )}
        {mode === "kg" && kg && <KgCountBadges kg={kg} progress={props.extraction} />}
        {mode === "kg" && (
          <KgActions ws={ws} kg={kg} loading={props.kgBuilding} extracting={props.extraction !== null} />
        )}
      </div>
    </header>
  );
}

function KgCountBadges({ kg, progress }: { kg: KgGraph; progress: KgProgress | null }) {
  const counts = kgHeaderCounts(kg, progress);
  return (
    <>
      <Badge variant="secondary" data-testid="kg-entity-count">
        {plural(counts.entities, "entity", "entities")}
      </Badge>
      <Badge variant="secondary">{plural(counts.relations, "relation", "relations")}</Badge>
      {counts.processed < counts.total && (
        <Badge variant="outline">
          {counts.processed}/{counts.total} chunks processed
        </Badge>
      )}
    </>
  );
}

function ModeButton(props: { active: boolean; onClick: () => void; tip: string; children: ReactNode }) {
  return (
    <Tooltip content={props.tip} side="bottom">
      <button
        type="button"
        aria-pressed={props.active}
        onClick={props.onClick}
        className={cn(
          "press inline-flex h-7 items-center gap-1.5 rounded-md px-2.5 text-xs font-medium [&_svg]:size-3.5",
          props.active ? "bg-background text-foreground shadow-low" : "text-muted-foreground hover:text-foreground",
        )}
      >
        {props.children}
      </button>
    </Tooltip>
  );
}

function KgActions(props: { ws: string; kg?: KgGraph; loading: boolean; extracting: boolean }) {
  const { ws, kg } = props;
  const { cancelExtraction, loadKnowledgeGraph, startExtraction, clearKnowledgeGraph } = useGraphStore.getState();
  if (props.extracting) {
    return (
      <Button variant="outline" size="sm" onClick={() => void cancelExtraction(ws)}>
        <CircleX /> Cancel extract
      </Button>
    );
  }
  if (kg && kg.nodes.length > 0) {
    return (
      <>
        <Tooltip content="Rebuild from existing entities/relations (no LLM calls)">
          <Button
            variant="outline"
            size="sm"
            disabled={props.loading}
            onClick={() => void loadKnowledgeGraph(ws)}
          >
            <RefreshCw className={cn(props.loading && "animate-spin")} /> Rebuild
          </Button>
        </Tooltip>
        <Tooltip content="Re-run extraction over every chunk (LLM calls — costs apply)">
          <Button variant="outline" size="sm" onClick={() => void startExtraction(ws, true)}>
            <Brain /> Re-extract
          </Button>
        </Tooltip>
        <Tooltip content="Clear the extracted graph">
          <Button
            variant="outline"
            size="icon"
            className="h-8 w-8 text-destructive hover:bg-destructive/10 hover:text-destructive"
            aria-label="Clear the extracted graph"
            onClick={() => void clearKnowledgeGraph(ws, confirmAction)}
          >
            <Trash />
          </Button>
        </Tooltip>
      </>
    );
  }
  return (
    <Button size="sm" onClick={() => void startExtraction(ws, false)}>
      <Play /> Extract graph
    </Button>
  );
}

function ExtractionBar({ progress, onCancel }: { progress: KgProgress; onCancel: () => void }) {
  const percent = extractionPercent(progress.processed, progress.total);
  return (
    <div className="border-b border-border bg-card/60 px-5 py-2.5 fade-in" role="status" aria-label="Extraction progress">
      <div className="flex items-center justify-between gap-3 text-xs">
        <div className="flex min-w-0 items-center gap-2">
          <LoaderCircle className="size-3.5 shrink-0 animate-spin text-primary" />
          <span className="font-medium">Extracting knowledge graph</span>
          {progress.current_file && (
            <span className="truncate text-muted-foreground" title={progress.current_file}>
              · {baseName(progress.current_file)}
            </span>
          )}
        </div>
        <div className="flex shrink-0 items-center gap-2 text-muted-foreground">
          <span data-testid="kg-progress-counts">
            {chunksDone(progress.processed, progress.total)} · +{progress.new_entities} entities · +
            {progress.new_relations} relations
            {progress.failed > 0 && (
              <>
                {" · "}
                <span className="text-amber-600 dark:text-amber-400">{progress.failed} failed</span>
              </>
            )}
          </span>
          <Button variant="ghost" size="sm" className="h-6 px-2" onClick={onCancel}>
            Cancel
          </Button>
        </div>
      </div>
      <Progress className="mt-2 h-1.5" value={percent} />
    </div>
  );
}

function Placeholder(props: { icon?: ReactNode; title: string; text: string; children?: ReactNode }) {
  return (
    <div className="absolute inset-0 flex flex-col items-center justify-center gap-3 p-8 text-center text-slate-200">
      {props.icon}
      <h2 className="text-base font-semibold">{props.title}</h2>
      <p className="max-w-md text-sm text-slate-400">{props.text}</p>
      {props.children}
    </div>
  );
}

// No backdrop blur anywhere in this view: while a page holds a backdrop filter, the browser redraws (and
// re-blurs) the whole page on every frame of the live canvas, which costs a software renderer more than
// the scene itself. Cards over the scene are plainly translucent instead.
function Legend({ text }: { text: string }) {
  return (
    <div className="pointer-events-none absolute bottom-4 left-4 max-w-xs rounded-lg border border-white/10 bg-slate-900/80 p-3 text-xs text-slate-300 shadow-mid">
      <div className="mb-1 font-semibold text-slate-100">How to read this</div>
      {text}
    </div>
  );
}

function PassageArea(props: { ws: string; graph?: ChunkGraph; building: boolean }) {
  const { ws, graph } = props;
  const buildPassageGraph = useGraphStore((s) => s.buildPassageGraph);
  const error = useGraphStore((s) => s.errors[ws] ?? null);
  const pulse = useGraphStore((s) => s.pulse[ws] ?? null);
  const selected = useGraphStore((s) => s.selected[ws] ?? null);
  const selectNode = useGraphStore((s) => s.selectNode);
  const clearPulse = useGraphStore((s) => s.clearPulse);
  const onSelect = useCallback((id: number | null) => selectNode(ws, id), [selectNode, ws]);

  if (props.building && !graph) {
    return (
      <Placeholder
        icon={<LoaderCircle className="size-8 animate-spin text-sky-300" />}
        title="Building the semantic graph…"
        text="Projecting embeddings to 3D and wiring up nearest-neighbour edges."
      />
    );
  }
  if (error && !graph) {
    return (
      <Placeholder title="Couldn't build the graph" text={error}>
        <Button variant="secondary" size="sm" onClick={() => void buildPassageGraph(ws)}>
          Try again
        </Button>
      </Placeholder>
    );
  }
  if (!graph || graph.nodes.length === 0) {
    return (
      <Placeholder
        icon={<Network className="size-10 text-slate-500" />}
        title="No chunks indexed yet"
        text="Index your workspace first. Each chunk becomes a node in the graph, and similar chunks become wired together."
      />
    );
  }
  const firing = pulse?.activeNodeIds.length ?? 0;
  const firingText = `${plural(firing, "chunk")} firing`;
  return (
    <>
      <GraphScene graph={graph} pulse={pulse} selectedId={selected} onSelect={onSelect} onFirstFrame={markFirstFrame} />
      <Legend text="Each sphere is a chunk of text. Position is its place in semantic space. Lines connect chunks with closely related meaning. Ask a question in Chat and watch the matched chunks fire." />
      {pulse && (
        <button
          type="button"
          onClick={() => clearPulse(ws)}
          aria-label={`${firingText} · dismiss`}
          className="absolute right-4 top-4 flex items-center gap-2 rounded-full border border-sky-300/30 bg-sky-950/75 px-3 py-1 text-xs text-sky-100 shadow-mid"
        >
          <span className="size-2 animate-pulse rounded-full bg-sky-300" />
          {firingText}
          <span className="text-slate-400">·</span>
          <span className="text-slate-400">dismiss</span>
        </button>
      )}
    </>
  );
}

function EntityArea(props: { ws: string; kg?: KgGraph; loading: boolean; extracting: boolean }) {
  const { ws, kg } = props;
  const loadKnowledgeGraph = useGraphStore((s) => s.loadKnowledgeGraph);
  const startExtraction = useGraphStore((s) => s.startExtraction);
  const error = useGraphStore((s) => s.kgErrors[ws] ?? null);
  const selected = useGraphStore((s) => s.kgSelected[ws] ?? null);
  const selectEntity = useGraphStore((s) => s.selectEntity);
  const onSelect = useCallback((id: number | null) => selectEntity(ws, id), [selectEntity, ws]);
  const scene = useMemo(() => (kg ? kgGraphToSceneGraph(kg) : null), [kg]);

  if (props.loading && !kg) {
    return (
      <Placeholder
        icon={<LoaderCircle className="size-8 animate-spin text-sky-300" />}
        title="Loading the knowledge graph…"
        text="Reading entities and relations the LLM previously extracted, and projecting them to 3D."
      />
    );
  }
  if (error && !kg) {
    return (
      <Placeholder title="Couldn't build the graph" text={error}>
        <Button variant="secondary" size="sm" onClick={() => void loadKnowledgeGraph(ws)}>
          Try again
        </Button>
      </Placeholder>
    );
  }
  if (!kg || !scene || kg.nodes.length === 0) {
    return (
      <Placeholder
        icon={<Brain className="size-10 text-slate-500" />}
        title="No knowledge graph yet"
        text="Run extraction once to let the LLM read every chunk and build a graph of entities and labelled relations. This is the most expensive step in the app — one model call per chunk."
      >
        <Button size="sm" disabled={props.extracting} onClick={() => void startExtraction(ws, false)}>
          {props.extracting ? <LoaderCircle className="animate-spin" /> : <Play />} Extract knowledge graph
        </Button>
      </Placeholder>
    );
  }
  return (
    <>
      <GraphScene graph={scene} pulse={null} selectedId={selected} onSelect={onSelect} onFirstFrame={markFirstFrame} />
      <Legend text="Each sphere is an entity the LLM extracted from your documents. Position groups entities that co-occur in the same chunks. Lines are relations — labels live in the side panel when you select a node." />
    </>
  );
}

function DetailPanel(props: { ws: string; mode: GraphViewMode; graph?: ChunkGraph; kg?: KgGraph }) {
  const { ws, mode, graph, kg } = props;
  const selected = useGraphStore((s) => s.selected[ws] ?? null);
  const kgSelected = useGraphStore((s) => s.kgSelected[ws] ?? null);
  const selectNode = useGraphStore((s) => s.selectNode);
  const selectEntity = useGraphStore((s) => s.selectEntity);
  const onSelectEntity = useCallback((id: number | null) => selectEntity(ws, id), [selectEntity, ws]);

  if (mode === "embeddings") {
    const node = selected === null ? undefined : graph?.nodes.find((n) => n.id === selected);
    if (!node) return null;
    return <ChunkDetailPanel workspaceId={ws} node={node} onClose={() => selectNode(ws, null)} />;
  }
  const entity = kgSelected === null ? undefined : kg?.nodes.find((n) => n.id === kgSelected);
  if (!kg || !entity) return null;
  return <EntityDetailPanel workspaceId={ws} graph={kg} node={entity} onSelect={onSelectEntity} />;
}
