// Budgets count Unicode scalar values of whole blocks; the "Context:" heading is not counted.
#include "rag/answer_context.hpp"

#include "core/text.hpp"
#include "rag/prompts.hpp"
#include "rag/retriever.hpp"

namespace tovik {

AnswerContext build_answer_context(const std::vector<RetrievedChunk>& passages,
                                   const std::vector<std::string>& folders, std::size_t budget) {
  AnswerContext out;
  std::size_t total = 0;
  for (std::size_t i = 0; i < passages.size(); ++i) {
    const RetrievedChunk& chunk = passages[i];
    const std::uint64_t n = i + 1;
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on chained string concatenation.
    std::string block;
    block += '[';
    block += std::to_string(n);
    block += "] ";
    block += chunk_display_name(folders, chunk.file_path);
    if (chunk.page) {
      block += " (page ";
      block += std::to_string(*chunk.page);
      block += ')';
    }
    block += "\n";
    block += trim_white_space(chunk.text);
    block += "\n\n";
    const std::size_t chars = char_count(block);
    // The loop stops at the first block that does not fit; a later, smaller one is not tried.
    if (total + chars > budget && !out.text.empty()) break;
    out.text += block;
    total += chars;
    out.citations.push_back(ChatCitation{n, chunk.id, chunk.file_path, chunk_file_name(chunk.file_path),
                                         chunk.page, citation_snippet(chunk.text)});
  }
  return out;
}

std::vector<ChatMessage> build_answer_messages(std::string_view context,
                                               const std::vector<ChatMessage>& history,
                                               std::string_view question) {
  std::vector<ChatMessage> messages;
  messages.reserve(history.size() + 4);
  messages.push_back({"system", std::string(base_system_prompt())});
  messages.push_back({"system", std::string(research_system_prompt())});
  messages.push_back(
      {"system", context.empty() ? std::string(kNoContextMessage) : "Context:\n\n" + std::string(context)});
  messages.insert(messages.end(), history.begin(), history.end());
  messages.push_back({"user", std::string(question)});
  return messages;
}

}  // namespace tovik
