// The custom OpenAI-compatible endpoint ("openai_compat"): the OpenAI-style client under its own name,
// with an optional key.
#pragma once

#include <memory>

#include "llm/openai.hpp"

namespace tovik {

// Immutable after construction; thread-safe. Calls go unchanged to the inner client, which names
// this provider in its errors.
class OpenAiCompatProvider final : public ChatProvider, public EmbedProvider {
 public:
  explicit OpenAiCompatProvider(std::unique_ptr<OpenAiProvider> inner) : inner_(std::move(inner)) {}

  Status chat_stream(std::vector<ChatMessage> messages, CancelTokenPtr cancel, StreamSender tx) override;
  Status ping() override;
  Result<std::vector<Embedding>> embed(const std::vector<std::string>& texts) override;
  std::string_view name() const override { return "openai_compat"; }
  void add_request_secrets(SecretRedactor& into) const override { inner_->add_request_secrets(into); }

 private:
  std::unique_ptr<OpenAiProvider> inner_;
};

}  // namespace tovik
