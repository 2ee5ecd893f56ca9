// The slides group.
import { invokeCommand } from "./bridge";
import type { AppError } from "./errors";
import type { DeckVersion, SlideBlock, SlideDeck, SlideDeckSummary, SlideGenerationOptions, Theme } from "./types";

export interface RegenerateSlideArgs {
  workspace_id: string;
  deck_id: string;
  slide_id: string;
  hint?: string | null;
}
export interface RewriteBlockArgs {
  workspace_id: string;
  deck_id: string;
  slide_id: string;
  block_index: number;
  instruction: string;
}

export const slidesApi = {
  generate: (workspace_id: string, options?: SlideGenerationOptions | null) =>
    invokeCommand<{ request_id: string; deck_id: string }>("slides_generate", {
      args: { workspace_id, options: options ?? null },
    }),
  cancel: (request_id: string) => invokeCommand<void>("slides_cancel", { args: { request_id } }),
  list: (workspace_id: string) => invokeCommand<SlideDeckSummary[]>("slides_list", { args: { workspace_id } }),
  get: (workspace_id: string, id: string) => invokeCommand<SlideDeck>("slides_get", { args: { workspace_id, id } }),
  save: (workspace_id: string, deck: SlideDeck, take_snapshot = true) =>
    invokeCommand<SlideDeckSummary>("slides_save", { args: { workspace_id, deck, take_snapshot } }),
  delete: (workspace_id: string, id: string) => invokeCommand<void>("slides_delete", { args: { workspace_id, id } }),
  regenerateSlide: (args: RegenerateSlideArgs) =>
    invokeCommand<{ request_id: string }>("slides_regenerate_slide", { args: { ...args, hint: args.hint ?? null } }),
  rewriteBlock: (args: RewriteBlockArgs) => invokeCommand<SlideBlock>("slides_rewrite_block", { args }),
  historyList: (workspace_id: string, id: string) =>
    invokeCommand<DeckVersion[]>("slides_history_list", { args: { workspace_id, id } }),
  historyRestore: (workspace_id: string, id: string, version: number) =>
    invokeCommand<SlideDeck>("slides_history_restore", { args: { workspace_id, id, version } }),
  listThemes: () => invokeCommand<Theme[]>("slides_list_themes"),
  saveTheme: (theme: Theme) => invokeCommand<Theme>("slides_save_theme", { args: { theme } }),
  deleteTheme: (id: string) => invokeCommand<unknown>("slides_delete_theme", { args: { id } }),
  aspectDimensions: () => invokeCommand<unknown>("slides_aspect_dimensions"),
  // Export bytes go to the bridge as a Uint8Array, which the window streams to the back end beside the
  // call. Where they cannot be streamed (another host, a window without its extension, a refused upload),
  // a small export goes again as the plain list of byte values the command takes.
  writeExport: async (path: string, bytes: Uint8Array | number[]) => {
    const content = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes);
    try {
      return await invokeCommand<void>("slides_export_write", { args: { path, bytes: content } });
    } catch (err) {
      if (err !== BYTES_NOT_STREAMED) throw err;
    }
    return invokeCommand<void>("slides_export_write", { args: { path, bytes: exportBytesAsList(content) } });
  },
};

/** The bridge's refusal of a call whose Uint8Array it could not stream (the call was not sent). */
export const BYTES_NOT_STREAMED = "the export bytes could not be streamed";

/**
 * The most bytes an export may carry as a list of numbers. The list costs about ten times the bytes in
 * the page and in the call's text: at 100 MB and more it can take the web process down.
 */
export const MAX_LISTED_EXPORT_BYTES = 8 * 1024 * 1024;

/** `bytes` as the list of numbers the export command reads; above `max` bytes, an AppError instead. */
export function exportBytesAsList(bytes: Uint8Array, max = MAX_LISTED_EXPORT_BYTES): number[] {
  if (bytes.length > max) {
    throw {
      kind: "other",
      message:
        `export could not be streamed to the back end, and at ${bytes.length} bytes it is too large to ` +
        `send another way (max ${max}); try again`,
    } satisfies AppError;
  }
  return Array.from(bytes);
}
