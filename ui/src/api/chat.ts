// The chat group.
import { invokeCommand } from "./bridge";
import type { ChatMessage } from "./types";

export interface AskArgs {
  workspace_id: string;
  question: string;
  history?: ChatMessage[];
}
export interface SummarizeChunkArgs {
  workspace_id: string;
  chunk_id: number;
}

export const chatApi = {
  ask: (args: AskArgs) =>
    invokeCommand<{ request_id: string }>("ask", {
      args: { workspace_id: args.workspace_id, question: args.question, history: args.history ?? [] },
    }),
  cancel: (request_id: string) => invokeCommand<void>("cancel_ask", { args: { request_id } }),
  summarizeChunk: (args: SummarizeChunkArgs) => invokeCommand<{ summary: string }>("summarize_chunk", { args }),
  /** Writes the transcript to `path`, a file the user picked in the save dialog (one write per pick). */
  exportWrite: (path: string, text: string) => invokeCommand<void>("chat_export_write", { args: { path, text } }),
};
