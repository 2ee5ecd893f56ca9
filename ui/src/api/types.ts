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
  /** Whether the latest indexing run recorded in the index finished; null when none is recorded. */
  last_run_finished: boolean | null;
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

// Slide decks, as the deck files, the deck commands and the slide events carry them.
export type AspectRatio = "widescreen16x9" | "standard4x3" | "a4_portrait";
export type Density = "light" | "balanced" | "dense";
export type SlideLayout =
  | "title_slide"
  | "section_header"
  | "title_and_content"
  | "two_column"
  | "three_column"
  | "quote_slide"
  | "stats_highlight"
  | "diagram_focus"
  | "image_right"
  | "image_full"
  | "comparison_table"
  | "closing";

export interface BulletItem {
  text: string;
  icon: string | null;
  depth: number;
}
export interface ColumnContent {
  heading: string | null;
  blocks: SlideBlock[];
}
export interface StatItem {
  value: string;
  label: string;
  trend: "up" | "down" | "flat" | null;
}
export type ImageSource =
  | { type: "file"; workspace_path: string }
  | { type: "data_url"; mime: string; base64: string }
  | { type: "external"; url: string }
  | { type: "ai_suggestion"; query: string };

export type SlideBlock =
  | { kind: "title"; text: string; level: number }
  | { kind: "subtitle"; text: string }
  | { kind: "paragraph"; text: string; emphasis: "normal" | "lead" | "quote" }
  | { kind: "bullets"; items: BulletItem[]; style: "disc" | "number" | "check" }
  | { kind: "columns"; columns: ColumnContent[] }
  | { kind: "stats"; items: StatItem[] }
  | { kind: "quote"; text: string; attribution: string | null }
  | { kind: "table"; headers: string[]; rows: string[][] }
  | { kind: "code"; source: string; language: string }
  | { kind: "image"; src: ImageSource; caption: string | null; alt: string }
  | { kind: "callout"; text: string; tone: "info" | "success" | "warn" | "insight" }
  | { kind: "spacer"; height_pct: number };
export type BlockKind = SlideBlock["kind"];
export type BlockOf<K extends BlockKind> = Extract<SlideBlock, { kind: K }>;

export type SlideStatus =
  | { status: "ok" }
  | { status: "pending" }
  | { status: "cancelled" }
  | { status: "error"; reason: string };

export interface Background {
  kind: "solid" | "gradient" | "image" | "pattern";
  value: string;
  overlay_alpha: number;
}

export type DiagramKind = "flowchart" | "sequence" | "class" | "mindmap" | "gantt" | "pie" | "state" | "er";
export interface Diagram {
  kind: DiagramKind;
  mermaid_source: string;
  cached_svg: string | null;
}

export interface Slide {
  id: string;
  index: number;
  layout: SlideLayout;
  blocks: SlideBlock[];
  speaker_notes: string;
  diagram?: Diagram | null;
  background?: Background | null;
  citations: number[];
  status: SlideStatus;
}

export interface DeckCitation {
  n: number;
  file_path: string;
  page: number | null;
  chunk_id: string | number;
  snippet: string;
}

export interface SlideGenerationOptions {
  focus: string;
  target_slides?: number | null;
  tone: string;
  audience: string;
  language: string;
  theme_id: string;
  aspect_ratio: AspectRatio;
  include_diagrams: boolean;
  include_image_suggestions: boolean;
  density: Density;
}

export interface SlideDeck {
  id: string;
  workspace_id: string;
  title: string;
  subtitle?: string | null;
  description: string;
  theme_id: string;
  aspect_ratio: AspectRatio;
  language: string;
  audience: string;
  slides: Slide[];
  citations: DeckCitation[];
  user_prompt: string;
  generation_options: SlideGenerationOptions;
  draft: boolean;
  version: number;
  created_at: number;
  updated_at: number;
}

export interface SlideDeckSummary {
  id: string;
  workspace_id: string;
  title: string;
  description: string;
  theme_id: string;
  slide_count: number;
  draft: boolean;
  created_at: number;
  updated_at: number;
}

export interface ThemePalette {
  bg: string;
  fg: string;
  muted: string;
  primary: string;
  accent: string;
  success: string;
  warn: string;
  error: string;
  bg_alt?: string | null;
}
export interface ThemeTypography {
  heading_font: string;
  body_font: string;
  mono_font: string;
  scale: number;
  heading_weight: number;
  body_weight: number;
}
export interface ThemeSpacing {
  slide_padding_pct: number;
  block_gap_pct: number;
  radius_px: number;
}
export type TitleAccent = "none" | "underline" | "accent_block" | "left_bar";
export interface ThemeDecoration {
  title_accent: TitleAccent;
  footer_rule: boolean;
  page_numbers: boolean;
  logo_url?: string | null;
}
export interface Theme {
  id: string;
  name: string;
  description: string;
  built_in: boolean;
  palette: ThemePalette;
  typography: ThemeTypography;
  spacing: ThemeSpacing;
  decoration: ThemeDecoration;
}

/** One stored earlier version of a deck. */
export interface DeckVersion {
  version: number;
  title: string;
  slide_count: number;
}

/** The options of generate_podcast; every key is optional on the wire. */
export interface PodcastOptions {
  focus?: string;
  tone?: string;
  target_turns?: number;
  language?: string;
}
