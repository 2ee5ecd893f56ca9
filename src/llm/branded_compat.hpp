// The branded OpenAI-style providers ("mistral", "cohere", "deepseek", "xai", "groq", "openrouter"): the
// OpenAI-style client under the provider's own name.
#pragma once

#include <memory>
#include <string>

#include "llm/openai.hpp"

namespace tovik {

// Immutable after construction; thread-safe. Calls go unchanged to the inner client, which names
// this provider in its errors. Only "mistral" is handed out as an embedding provider by the factory.
class BrandedCompatProvider final : public ChatProvider, public EmbedProvider {
 public:
  BrandedCompatProvider(std::unique_ptr<OpenAiProvider> inner, std::string name)
      : inner_(std::move(inner)), name_(std::move(name)) {}

  Status chat_stream(std::vector<ChatMessage> messages, CancelTokenPtr cancel, StreamSender tx) override;
  Status ping() override;
  Result<std::vector<Embedding>> embed(const std::vector<std::string>& texts) override;
  std::string_view name() const override { return name_; }
  void add_request_secrets(SecretRedactor& into) const override { inner_->add_request_secrets(into); }

 private:
  std::unique_ptr<OpenAiProvider> inner_;
  std::string name_;
};

}  // namespace tovik
