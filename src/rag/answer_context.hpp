// What the chat model is given for one question: the numbered context blocks with their citations,
// cut to a character budget, and the message list around them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "llm/provider.hpp"
#include "rag/citation.hpp"
#include "workspace/index_db.hpp"

namespace tovik {

// The third system message when no passage was taken.
inline constexpr std::string_view kNoContextMessage =
    "No relevant context was retrieved from the user's documents.";

struct AnswerContext {
  std::string text;                     // the blocks, each ending in "\n\n"; empty when none was taken
  std::vector<ChatCitation> citations;  // one per block, numbered 1..k
};

// Takes the passages in order as blocks "[i] name (page p)\n<trimmed text>\n\n" (name from
// chunk_display_name over `folders`) until the next block would push the total past `budget`
// characters; the first block is always taken.
AnswerContext build_answer_context(const std::vector<RetrievedChunk>& passages,
                                   const std::vector<std::string>& folders, std::size_t budget);

// The base prompt, the research prompt, the context (or kNoContextMessage), the history unchanged, then
// the question exactly as received.
std::vector<ChatMessage> build_answer_messages(std::string_view context,
                                               const std::vector<ChatMessage>& history,
                                               std::string_view question);

}  // namespace tovik
