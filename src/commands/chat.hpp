// The chat command group: ask (a streamed answer with citations), cancel_ask, summarize_chunk, and
// chat_export_write (the transcript saved where the user chose).
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "commands/registry.hpp"
#include "core/json.hpp"
#include "llm/provider.hpp"

namespace tovik {
namespace commands::chat {

// `question` is used exactly as received; `history` absent means none (null is refused), each element
// needs both "role" and "content". Other keys are ignored.
struct AskArgs {
  std::string workspace_id;
  std::string question;
  std::vector<ChatMessage> history;
};
std::expected<void, std::string> read_args(const Json& value, AskArgs& out);

struct CancelAskArgs {
  std::string request_id;
};
std::expected<void, std::string> read_args(const Json& value, CancelAskArgs& out);

struct SummarizeChunkArgs {
  std::string workspace_id;
  std::string chunk_id;
};
std::expected<void, std::string> read_args(const Json& value, SummarizeChunkArgs& out);

// The conversation as Markdown, written to `path`, a file the user picked in the save dialog.
struct ChatExportWriteArgs {
  std::string path;
  std::string text;
};
std::expected<void, std::string> read_args(const Json& value, ChatExportWriteArgs& out);

}  // namespace commands::chat

// ask, cancel_ask, summarize_chunk, chat_export_write. Answers run as background jobs of the services' task
// group and report through "chat:citations", "chat:token", "chat:done" and "chat:error".
void register_chat_commands(CommandRegistry& registry);

}  // namespace tovik
