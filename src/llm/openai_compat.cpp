// Forwarding of the custom endpoint's calls.
#include "llm/openai_compat.hpp"

namespace tovik {

// All three arguments are moved on, so this wrapper keeps no sender of its own and the inner call
// alone decides when the channel closes.
Status OpenAiCompatProvider::chat_stream(std::vector<ChatMessage> messages, CancelTokenPtr cancel,
                                         StreamSender tx) {
  return inner_->chat_stream(std::move(messages), std::move(cancel), std::move(tx));
}

Status OpenAiCompatProvider::ping() {
  return inner_->ping();
}

Result<std::vector<Embedding>> OpenAiCompatProvider::embed(const std::vector<std::string>& texts) {
  return inner_->embed(texts);
}

}  // namespace tovik
