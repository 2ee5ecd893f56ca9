// Forwarding of the branded providers' calls.
#include "llm/branded_compat.hpp"

namespace tovik {

// Each call goes to inner_, which must not be null, and its result comes back untouched. Moving
// the sender on leaves no second one here to hold the channel open.
Status BrandedCompatProvider::chat_stream(std::vector<ChatMessage> messages, CancelTokenPtr cancel,
                                          StreamSender tx) {
  return inner_->chat_stream(std::move(messages), std::move(cancel), std::move(tx));
}

Status BrandedCompatProvider::ping() {
  return inner_->ping();
}

Result<std::vector<Embedding>> BrandedCompatProvider::embed(const std::vector<std::string>& texts) {
  return inner_->embed(texts);
}

}  // namespace tovik
