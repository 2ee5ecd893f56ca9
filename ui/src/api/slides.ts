// The slides group.
import { invokeCommand } from "./bridge";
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
  // Export bytes go to the bridge as a Uint8Array: the window streams them to the back end beside the
  // call, and any other host receives the plain list of byte values the command takes.
  writeExport: (path: string, bytes: Uint8Array | number[]) =>
    invokeCommand<void>("slides_export_write", {
      args: { path, bytes: bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes) },
    }),
};
