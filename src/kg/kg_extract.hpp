// The one model call of knowledge-graph extraction per chunk: the fixed prompt, collecting the streamed
// reply, and the lenient reading of the answer into entities and relations.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "core/error.hpp"
#include "kg/kg_records.hpp"
#include "llm/chat_exchange.hpp"
#include "llm/provider.hpp"

namespace tovik {

// Characters of a chunk sent to the model, counted before trimming.
inline constexpr std::size_t kKgChunkChars = 6000;

// The system prompt, exactly as sent (1030 bytes of UTF-8).
std::string_view kg_extraction_prompt();

// Never fails: an empty reply gives an empty envelope; a reply without a readable object gives an empty
// envelope and a warning. The result is cleaned (trimmed, kinds and labels lower-cased, empties dropped).
LlmEnvelope parse_llm_envelope(std::string_view reply);

// Sends the first 6000 characters of `chunk_text`, trimmed, with the prompt; an empty text gives an empty
// envelope without a call. Errors: chat_stream's error unchanged (cancelled included); other
// "kg stream error: ..." when the stream carried an Error item; other "kg collector join: ...".
Result<LlmEnvelope> extract_chunk(ChatProvider& chat, std::string_view chunk_text,
                                  const CancelTokenPtr& cancel);

}  // namespace tovik
