// Chunk summaries: one stored chunk rewritten by the chat model into a short preview, collected whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.hpp"
#include "core/error.hpp"
#include "llm/provider.hpp"
#include "workspace/index_db.hpp"

namespace tovik {

// Characters of chunk text sent for a summary.
inline constexpr std::size_t kSummaryExcerptChars = 4000;

// The chunks of `ids` that exist, in the order of `ids`; an unknown id, or one repeated after its chunk
// was taken, adds nothing. Kind sqlite on failure.
Result<std::vector<RetrievedChunk>> get_chunks_by_ids(const IndexStore& store,
                                                      const std::vector<std::string>& ids);

// The excerpt sent to the model: the first 4000 characters, then White_Space trimmed at both ends.
std::string summary_excerpt(std::string_view chunk_text);

// The summary of chunk `chunk_id`: "" without a model call when the excerpt is empty; otherwise the
// collected reply trimmed. Errors: sqlite (lookup), other "chunk not found", the provider's own error
// unchanged, other "summary stream error: {text}" when the stream reported one, other "summary collector
// join error: ..." when the collector failed.
Result<std::string> summarize_stored_chunk(ChatProvider& chat, const IndexStore& store,
                                           const std::string& chunk_id);

}  // namespace tovik
