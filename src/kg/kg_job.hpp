// One knowledge-graph extraction run over a workspace's unprocessed chunks: one model call per chunk, in
// file order, each answer stored with its processed mark, with "kg:progress" before and after each chunk.
#pragma once

#include <string_view>

#include "core/cancel.hpp"
#include "core/error.hpp"
#include "kg/kg_records.hpp"
#include "llm/provider.hpp"
#include "platform/event_sink.hpp"
#include "workspace/index_db.hpp"

namespace tovik {

// Chunks read per batch; every batch is read afresh, so chunks added meanwhile are picked up.
inline constexpr std::int64_t kKgBatchSize = 8;

// Whether a failed model call left the chunk unread (transport, HTTP status, key, configuration,
// cancellation): such a chunk is not marked processed, so a later run tries it again. Any other failure
// means a reply came and could not be used; that chunk is marked and not sent again.
bool kg_call_failure_is_retryable(const AppError& error);

// Runs until no unprocessed chunk is left. Errors: cancelled (checked before each batch, each chunk and
// inside the model call), sqlite from counting, listing or storing. A failed model call only counts in
// `failed`; a chunk that a re-index removed meanwhile is passed over. Emits on `events` only.
Result<KgExtractStats> run_kg_extraction(const IndexStore& store, ChatProvider& chat,
                                         const CancelTokenPtr& cancel, std::string_view workspace_id,
                                         EventSink& events);

}  // namespace tovik
