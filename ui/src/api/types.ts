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
  new_entities: number;
  new_relations: number;
  failed: number;
  [field: string]: unknown;
}
export interface KgProgress {
  workspace_id: string;
  [field: string]: unknown;
}
export type KgGraph = Record<string, unknown>;
export type KgStatus = Record<string, unknown>;
export type KgEntityChunk = Record<string, unknown>;
export type ChunkGraph = Record<string, unknown>;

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

export type Podcast = Record<string, unknown>;
export interface PodcastSummary {
  id: string;
  title: string;
  [field: string]: unknown;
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
export type PodcastOptions = Record<string, unknown>;
