// Wire types shared by the command groups, spelled as the back end writes them. Records whose back end
// is still being built are kept open (extra fields pass through untouched).

export type WorkspaceSource = { kind: "folder"; path: string } | { kind: "files"; paths: string[] };
export type RetrievalMode = "embeddings" | "full_context";

export interface Workspace {
  id: string;
  name: string;
  sources: WorkspaceSource[];
  data_dir: string;
  retrieval_mode: RetrievalMode;
  embedding_provider: string;
  embedding_model: string;
  embedding_dim: number;
  created_at: number;
  [field: string]: unknown;
}

export interface WorkspaceStats {
  file_count: number;
  indexed_files: number;
  error_files: number;
  chunk_count: number;
  last_indexed_at: number | null;
}

export interface ChatMessage {
  role: "system" | "user" | "assistant";
  content: string;
}

export interface ChatCitation {
  chunk_id: number;
  file_path: string;
  file_name: string;
  page: number | null;
  snippet: string;
}

export interface IndexStats {
  indexed: number;
  skipped: number;
  errors: number;
  [field: string]: unknown;
}

export interface IndexProgress {
  workspace_id: string;
  [field: string]: unknown;
}

export interface WatcherStatus {
  workspace_id: string;
  watching: boolean;
  [field: string]: unknown;
}

export interface KgExtractStats {
  processed: number;
  new_entities: number;
  new_relations: number;
  failed: number;
}
export interface KgProgress {
  workspace_id: string;
  total: number;
  processed: number;
  new_entities: number;
  new_relations: number;
  failed: number;
  current_file: string | null;
}
export interface KgStatus {
  entity_count: number;
  relation_count: number;
  processed_chunks: number;
  total_chunks: number;
}
export interface KgNode {
  id: number;
  name: string;
  kind: string;
  summary: string;
  mention_count: number;
  x: number;
  y: number;
  z: number;
  cluster: number;
}
export interface KgEdge {
  source: number;
  target: number;
  label: string;
  weight: number;
  evidence_chunk_id: number | null;
}
export interface KgGraph {
  workspace_id: string;
  nodes: KgNode[];
  edges: KgEdge[];
  stats: KgStatus;
  /** Set by the back end when it kept only the most mentioned entities. */
  sampled?: boolean;
}
export interface KgEntityChunk {
  chunk_id: number;
  file_path: string;
  chunk_index: number;
  page: number | null;
  preview: string;
}
export interface ChunkNode {
  id: number;
  file_path: string;
  file_name: string;
  chunk_index: number;
  page: number | null;
  x: number;
  y: number;
  z: number;
  preview: string;
  cluster: number;
}
export interface ChunkEdge {
  source: number;
  target: number;
  weight: number;
}
export interface ChunkGraph {
  workspace_id: string;
  nodes: ChunkNode[];
  edges: ChunkEdge[];
  sampled: boolean;
  total_chunks: number;
}

export interface TelemetryEvent {
  ts: number;
  kind: string;
  data: unknown;
}

export interface UpdateCheck {
  available: boolean;
  current_version: string;
  new_version: string | null;
  notes: string | null;
  error: string | null;
}

export interface ProviderProbe {
  id: string;
  configured: boolean;
  key_present: boolean;
  reachable: boolean;
  error: string | null;
}
export interface EnvironmentProbe {
  providers: Record<string, ProviderProbe>;
  any_chat_ready: boolean;
  any_embed_ready: boolean;
  recommended_chat: string | null;
  recommended_embed: string | null;
}

export type Settings = Record<string, unknown>;
export interface SettingsView {
  settings: Settings;
  keys_present: Record<string, boolean>;
}
export interface ProviderTest {
  ok: boolean;
  latency_ms: number | null;
  error: string | null;
}
export interface ProviderModel {
  id: string;
  supports_chat: boolean;
  supports_embed: boolean;
}

export type PodcastSpeaker = "host" | "expert";
export interface PodcastTurn {
  index: number;
  speaker: PodcastSpeaker;
  text: string;
}
export interface Podcast {
  id: string;
  workspace_id: string;
  title: string;
  description: string;
  turns: PodcastTurn[];
  user_prompt: string;
  version: number;
  created_at: number;
}
export interface PodcastSummary {
  id: string;
  workspace_id: string;
  title: string;
  description: string;
  turn_count: number;
  created_at: number;
}

export type SlideDeck = Record<string, unknown>;
export interface SlideDeckSummary {
  id: string;
  title: string;
  [field: string]: unknown;
}
export type Slide = Record<string, unknown>;
export type SlideBlock = Record<string, unknown>;
export type Theme = Record<string, unknown>;
export type SlideGenerationOptions = Record<string, unknown>;
/** The options of generate_podcast; every key is optional on the wire. */
export interface PodcastOptions {
  focus?: string;
  tone?: string;
  target_turns?: number;
  language?: string;
}
