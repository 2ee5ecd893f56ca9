// The chat commands gather what an answer or a summary needs (workspace, settings copy, providers, index
// database) and hand it to the rag service; an answer then runs as a background job.
#include "commands/chat.hpp"

#include <exception>
#include <filesystem>
#include <memory>

#include "commands/export_file.hpp"
#include "core/uuid.hpp"
#include "llm/factory.hpp"
#include "rag/answer.hpp"
#include "rag/embedding_model.hpp"
#include "rag/summaries.hpp"
#include "workspace/registry_rows.hpp"

namespace tovik {
namespace commands::chat {

// Fills `out` as it reads, so a refused record may leave it partly filled; use it only when the
// result holds no error. An empty `history` array adds nothing, the same as leaving the key out.
std::expected<void, std::string> read_args(const Json& value, AskArgs& out) {
  ArgReader reader(value);
  reader.req("workspace_id", out.workspace_id);
  reader.req("question", out.question);
  if (const Json* history = reader.member("history")) {
    if (!history->is_array()) {
      reader.fail("invalid type: " + std::string(json_type_name(*history)) +
                  ", expected a sequence at `history`");
    } else {
      // The first bad element ends the loop, so later ones are not parsed; good messages keep the
      // order of the array.
      for (const Json& item : *history) {
        auto message = chat_message_from_json(item);
        if (!message) {
          reader.fail(message.error() + " in `history`");
          break;
        }
        out.history.push_back(std::move(*message));
      }
    }
  }
  return reader.finish();
}

std::expected<void, std::string> read_args(const Json& value, CancelAskArgs& out) {
  ArgReader reader(value);
  reader.req("request_id", out.request_id);
  return reader.finish();
}

std::expected<void, std::string> read_args(const Json& value, SummarizeChunkArgs& out) {
  ArgReader reader(value);
  reader.req("workspace_id", out.workspace_id);
  reader.req("chunk_id", out.chunk_id);
  return reader.finish();
}

std::expected<void, std::string> read_args(const Json& value, ChatExportWriteArgs& out) {
  ArgReader reader(value);
  reader.req("path", out.path);
  reader.req("text", out.text);
  return reader.finish();
}

namespace {

// Keeps the order of the sources and skips other kinds; a workspace without a folder source gives
// an empty list, not an error.
std::vector<std::string> folder_paths(const Workspace& workspace) {
  std::vector<std::string> folders;
  for (const WorkspaceSource& source : workspace.sources) {
    if (source.kind == SourceKind::folder) folders.push_back(source.path);
  }
  return folders;
}

// Steps 3 to 7 of ask: any failure here ends the command with no job and no event.
Result<AnswerJob> prepare_answer(CommandContext& ctx, AskArgs& args) {
  auto workspace = get_workspace(*ctx.state.workspaces, args.workspace_id);
  if (!workspace) return fail(std::move(workspace).error());
  // One copy of the settings serves both providers and the rag options, so a change made meanwhile
  // cannot mix old and new values in one answer.
  const Settings settings = ctx.state.settings->snapshot();
  AnswerJob job;
  job.mode = workspace->retrieval_mode;
  // Other modes skip this and leave job.embedder as it was built, so a failing embedding provider
  // cannot stop them.
  if (job.mode == RetrievalMode::embeddings) {
    // The question is embedded by the model that embedded the workspace, never today's setting.
    auto embedder = build_embed_provider(settings_for_workspace_embeddings(settings, *workspace),
                                         ctx.services.secrets, workspace->embedding_provider);
    if (!embedder) return fail(std::move(embedder).error());
    job.embedder = std::move(*embedder);
  }
  auto chat = build_chat_provider(settings, ctx.services.secrets, settings.active_chat_provider);
  if (!chat) return fail(std::move(chat).error());
  job.chat = std::move(*chat);
  auto store = open_index_db(std::filesystem::path(workspace->data_dir));
  if (!store) return fail(std::move(store).error());
  job.store = std::make_shared<IndexStore>(std::move(*store));
  job.folders = folder_paths(*workspace);
  job.rag = settings.rag;
  // Moved out only after the last step that can fail; from here on `args` no longer holds the
  // question or the history.
  job.question = std::move(args.question);
  job.history = std::move(args.history);
  job.vectors = ctx.state.vector_cache;
  return job;
}

// Answers with the request id as soon as the job is spawned; the answer text itself goes out
// through the event sink. On success the token stays in the map, which run_ask is given; on
// failure it is taken out before returning.
Result<Json> ask(CommandContext& ctx, AskArgs args) {
  const std::string request_id = uuid_v4();
  CancelTokenPtr token = CancelToken::make();
  ConcurrentMap<CancelTokenPtr>& tokens = *ctx.state.request_tokens;
  // Registered before the job is spawned, so run_ask cannot start before its entry exists.
  tokens.insert(request_id, token);
  auto job = prepare_answer(ctx, args);
  if (!job) {
    // No task will ever remove this entry, so take it out here.
    tokens.remove_if_equal(request_id, token);
    return fail(std::move(job).error());
  }
  job->request_id = request_id;
  // The job and the map share one token, which is how cancel_ask reaches a running answer.
  job->cancel = token;
  try {
    // The map is captured as a shared pointer and lives as long as the task; `events` is a plain
    // reference and relies on the services outliving their jobs. The lambda is `mutable` because
    // it moves the job out, so it is good for one run.
    ctx.services.jobs.spawn(
        [&events = ctx.services.events, request_tokens = ctx.state.request_tokens,
         job = std::move(*job)]() mutable { run_ask(events, *request_tokens, std::move(job)); });
  } catch (const std::exception& e) {
    tokens.remove_if_equal(request_id, token);
    return fail(AppError::other(std::string("could not start the answer: ") + e.what()));
  }
  Json out = Json::object();
  out["request_id"] = request_id;
  return out;
}

// Takes the token out of the map before cancelling it, so a second call with the same id finds
// nothing. That case and an unknown id still answer null, not an error.
Json cancel_ask(CommandContext& ctx, const CancelAskArgs& args) {
  if (auto token = ctx.state.request_tokens->remove(args.request_id)) (*token)->cancel();
  return Json(nullptr);
}

// Runs to its end inside the command call and registers no token, so cancel_ask cannot stop it.
// Steps fail in order: workspace, chat provider, index database, then the summary itself.
Result<Json> summarize_chunk(CommandContext& ctx, const SummarizeChunkArgs& args) {
  auto workspace = get_workspace(*ctx.state.workspaces, args.workspace_id);
  if (!workspace) return fail(std::move(workspace).error());
  const Settings settings = ctx.state.settings->snapshot();
  auto chat = build_chat_provider(settings, ctx.services.secrets, settings.active_chat_provider);
  if (!chat) return fail(std::move(chat).error());
  auto store = open_index_db(std::filesystem::path(workspace->data_dir));
  if (!store) return fail(std::move(store).error());
  auto summary = summarize_stored_chunk(**chat, *store, args.chunk_id);
  if (!summary) return fail(std::move(summary).error());
  Json out = Json::object();
  out["summary"] = std::move(*summary);
  return out;
}

// The length passed is the size of the text in bytes, so the export limit counts bytes, not
// characters: "é" in UTF-8 counts as two.
Result<Json> chat_export_write(const ChatExportWriteArgs& args) {
  if (auto written = write_chosen_export(args.path, args.text, args.text.size()); !written)
    return std::unexpected(written.error());
  return Json(nullptr);
}

}  // namespace
}  // namespace commands::chat

void register_chat_commands(CommandRegistry& registry) {
  namespace chat = commands::chat;
  registry.add("ask", with_args<chat::AskArgs>([](CommandContext& ctx, chat::AskArgs args) {
                 return chat::ask(ctx, std::move(args));
               }));
  // cancel_ask returns plain Json because it has no error to report; the lambda's explicit return
  // type wraps it as the Result<Json> the other handlers give.
  registry.add("cancel_ask", with_args<chat::CancelAskArgs>(
                                 [](CommandContext& ctx, chat::CancelAskArgs args) -> Result<Json> {
                                   return chat::cancel_ask(ctx, args);
                                 }));
  registry.add("summarize_chunk",
               with_args<chat::SummarizeChunkArgs>([](CommandContext& ctx, chat::SummarizeChunkArgs args) {
                 return chat::summarize_chunk(ctx, args);
               }));
  registry.add("chat_export_write",
               with_args<chat::ChatExportWriteArgs>([](CommandContext&, chat::ChatExportWriteArgs args) {
                 return chat::chat_export_write(args);
               }));
}

}  // namespace tovik
