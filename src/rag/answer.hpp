// The answer task of one question: retrieval, "chat:citations", the streamed reply relayed as
// "chat:token" / "chat:done" / "chat:error" events, and the final failure report.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "core/concurrent_map.hpp"
#include "llm/provider.hpp"
#include "platform/event_sink.hpp"
#include "rag/vector_cache.hpp"
#include "settings/record.hpp"
#include "workspace/index_db.hpp"
#include "workspace/workspace_record.hpp"

namespace tovik {

// Everything one answer needs, gathered by the ask command. Moved into the task; one owner.
struct AnswerJob {
  std::string request_id;
  RetrievalMode mode = RetrievalMode::embeddings;
  std::vector<std::string> folders;  // paths of the workspace's folder sources, in stored order
  RagConfig rag;
  std::shared_ptr<EmbedProvider> embedder;  // present in the embeddings mode only
  std::shared_ptr<ChatProvider> chat;
  std::shared_ptr<IndexStore> store;
  std::string question;
  std::vector<ChatMessage> history;
  CancelTokenPtr cancel;                 // the same token as the request's entry in request_tokens
  std::shared_ptr<VectorCache> vectors;  // the process's vector cache; none scans the database
};

// Runs the whole answer on the calling thread (a background job) and reports only through `events`.
// Removes the request's entry from `request_tokens` when retrieval failed or the reply has been relayed,
// before any failure report. `events` and `request_tokens` must outlive the call.
void run_ask(EventSink& events, ConcurrentMap<CancelTokenPtr>& request_tokens, AnswerJob job);

// Relays every item until the channel is closed and drained: Token as "chat:token", Done as "chat:done",
// Error as "chat:error" without a kind. Never drops or stops early. The reply text is cleaned of
// `secrets` (see StreamRedactor): its pieces are passed on as they become safe, so one "chat:token" may
// carry parts of several received pieces, and the held-back rest goes out before "chat:done" or
// "chat:error".
void forward_chat_tokens(EventSink& events, const std::string& request_id, Receiver<StreamItem> receiver,
                         const SecretRedactor& secrets);

}  // namespace tovik
