// The answer task. Retrieval runs on the job's own thread (it is already off the command pool); the
// forwarder gets a thread of its own so that the provider's sending never waits on event delivery for
// longer than the channel's 64 items.
#include "rag/answer.hpp"

#include <exception>
#include <thread>

#include "core/log.hpp"
#include "core/text.hpp"
#include "rag/answer_context.hpp"
#include "rag/retriever.hpp"

namespace tovik {
namespace {

constexpr std::string_view kLogTarget = "tovik_lib::commands::chat";

struct Passages {
  std::vector<RetrievedChunk> chunks;
  std::size_t budget = 0;
};

std::size_t to_size(std::uint64_t value) {
  return value > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(value);
}

Result<Passages> retrieve_embeddings(const AnswerJob& job) {
  if (!job.embedder)
    return fail(AppError::other("internal: embeddings retrieval reached run_ask without an embedder"));
  Passages out;
  out.budget = to_size(job.rag.max_context_chars);
  const std::string_view q = trim_white_space(job.question);
  if (q.empty()) return out;
  auto vectors = job.embedder->embed({std::string(q)});
  if (!vectors) return fail(std::move(vectors).error());
  const Embedding query = vectors->empty() ? Embedding{} : std::move(vectors->back());
  const std::size_t top = job.rag.top_k == 0 ? 1 : to_size(job.rag.top_k);
  SearchParams params;
  params.top_k = top;
  params.hybrid_enabled = job.rag.hybrid_enabled;
  params.hybrid_pool = std::max(to_size(job.rag.hybrid_pool), top);
  params.rrf_k = job.rag.rrf_k == 0 ? 1 : job.rag.rrf_k;
  params.cache = job.vectors.get();
  auto found = search_chunks(*job.store, query, q, params);
  if (!found) return fail(std::move(found).error());
  out.chunks = std::move(*found);
  return out;
}

Result<Passages> retrieve_full_context(const AnswerJob& job) {
  auto all = list_all_chunks(*job.store);
  if (!all) return fail(std::move(all).error());
  return Passages{std::move(*all), to_size(job.rag.full_context_max_chars)};
}

// A throw from the search (memory exhausted, say) becomes the "join error" of a blocking task that did
// not complete.
Result<Passages> retrieve(const AnswerJob& job) {
  try {
    return job.mode == RetrievalMode::embeddings ? retrieve_embeddings(job) : retrieve_full_context(job);
  } catch (const std::exception& e) {
    return fail(AppError::other(std::string("join error: ") + e.what()));
  } catch (...) {
    return fail(AppError::other("join error: retrieval task panicked"));
  }
}

void report_failure(EventSink& events, const std::string& request_id, const AppError& error) {
  const std::string message = app_error_fmt(error);
  log_warn(kLogTarget, "chat failed", {{"request_id", request_id}, {"error", message}});
  Json payload = Json::object();
  payload["request_id"] = request_id;
  payload["error"] = message;
  payload["kind"] = std::string(app_error_kind(error));
  events.emit("chat:error", payload);
}

// Calls chat_stream, turning a stray throw into an error so the forwarder is always joined.
Status stream_reply(ChatProvider& chat, std::vector<ChatMessage> messages, CancelTokenPtr cancel,
                    StreamSender tx) {
  try {
    return chat.chat_stream(std::move(messages), std::move(cancel), std::move(tx));
  } catch (const std::exception& e) {
    return fail(AppError::other(e.what()));
  }
}

}  // namespace

void forward_chat_tokens(EventSink& events, const std::string& request_id, Receiver<StreamItem> receiver,
                         const SecretRedactor& secrets) {
  const auto emit = [&](std::string_view event, std::string_view member, std::string text) {
    Json payload = Json::object();
    payload["request_id"] = request_id;
    if (!member.empty()) payload[std::string(member)] = std::move(text);
    events.emit(event, payload);
  };
  // A reply that repeats the key, whole or split over its pieces, shows "<redacted>" in its place; the
  // rest of the text arrives whole and in order, up to a key's length later than it was received.
  StreamRedactor clean(secrets);
  const auto flush = [&] {
    if (std::string rest = clean.finish(); !rest.empty()) emit("chat:token", "token", std::move(rest));
  };
  while (auto item = receiver.recv()) {
    switch (item->kind) {
      case StreamItem::Kind::Token:
        if (std::string ready = clean.feed(item->text); !ready.empty())
          emit("chat:token", "token", std::move(ready));
        break;
      case StreamItem::Kind::Done:
        flush();
        emit("chat:done", "", {});
        break;
      case StreamItem::Kind::Error:
        flush();
        emit("chat:error", "error", std::move(item->text));
        break;
    }
  }
  flush();  // a reply that failed without an end marker: what came is shown before the failure
}

void run_ask(EventSink& events, ConcurrentMap<CancelTokenPtr>& request_tokens, AnswerJob job) {
  auto passages = retrieve(job);
  if (!passages) {
    request_tokens.remove_if_equal(job.request_id, job.cancel);
    report_failure(events, job.request_id, passages.error());
    return;
  }
  AnswerContext context = build_answer_context(passages->chunks, job.folders, passages->budget);
  std::vector<ChatMessage> messages = build_answer_messages(context.text, job.history, job.question);

  Json citations = Json::array();
  for (const ChatCitation& citation : context.citations) citations.push_back(chat_citation_to_json(citation));
  Json payload = Json::object();
  payload["request_id"] = job.request_id;
  payload["citations"] = std::move(citations);
  events.emit("chat:citations", payload);

  SecretRedactor secrets;
  job.chat->add_request_secrets(secrets);
  auto [sender, receiver] = make_channel<StreamItem>(kStreamChannelCapacity);
  std::thread forwarder([&events, &secrets, id = job.request_id, rx = std::move(receiver)]() mutable {
    forward_chat_tokens(events, id, std::move(rx), secrets);
  });
  // The sender is moved into the call and dropped when it returns, which closes the channel.
  const Status streamed = stream_reply(*job.chat, std::move(messages), job.cancel, std::move(sender));
  forwarder.join();

  request_tokens.remove_if_equal(job.request_id, job.cancel);
  if (!streamed) report_failure(events, job.request_id, streamed.error());
}

}  // namespace tovik
