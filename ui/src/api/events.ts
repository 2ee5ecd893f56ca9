// Every event the back end sends to the window, with its payload type.
import { listenEvent, type UnlistenFn } from "./bridge";
import type {
  ChatCitation,
  IndexProgress,
  IndexStats,
  KgExtractStats,
  KgProgress,
  PodcastSummary,
  Slide,
  SlideDeckSummary,
} from "./types";

type Handler<T> = (payload: T) => void;
const on =
  <T>(name: string) =>
  (handler: Handler<T>): Promise<UnlistenFn> =>
    listenEvent<T>(name, handler);

export const events = {
  onIndexingProgress: on<IndexProgress>("indexing:progress"),
  onIndexingFileError: on<{ workspace_id: string; file: string; error: string }>("indexing:file_error"),
  onIndexingComplete: on<{
    workspace_id: string;
    stats: IndexStats;
    triggered_by?: string;
    /** Set when the run failed or was cancelled after it had sent progress. */
    error?: { kind: string; message: string };
  }>("indexing:complete"),
  onChatToken: on<{ request_id: string; token: string }>("chat:token"),
  onChatCitations: on<{ request_id: string; citations: ChatCitation[] }>("chat:citations"),
  onChatDone: on<{ request_id: string }>("chat:done"),
  onChatError: on<{ request_id: string; error: string; kind?: string }>("chat:error"),
  onWatcherChanged: on<{ workspace_id: string; paths: string[] }>("watcher:changed"),
  onQuickAskOpen: on<unknown>("quick_ask:open"),
  onKgProgress: on<KgProgress>("kg:progress"),
  onKgComplete: on<{ workspace_id: string; stats: KgExtractStats }>("kg:complete"),
  onPodcastProgress: on<{ request_id: string; workspace_id?: string; phase: string; message: string }>("podcast:progress"),
  onPodcastComplete: on<{ request_id: string; podcast: PodcastSummary }>("podcast:complete"),
  onPodcastError: on<{ request_id: string; error: string; kind?: string }>("podcast:error"),
  onSlidesProgress: on<{ request_id: string; workspace_id?: string; deck_id?: string; phase: string; message: string }>(
    "slides:progress",
  ),
  onSlidesOutlineLocked: on<{ request_id?: string; deck_id: string; titles: string[] }>("slides:outline_locked"),
  onSlidesSlideReady: on<{ request_id?: string; deck_id: string; slide: Slide }>("slides:slide_ready"),
  onSlidesComplete: on<{ request_id: string; deck: SlideDeckSummary }>("slides:complete"),
  onSlidesError: on<{ request_id: string; error: string; kind?: string }>("slides:error"),
};
