// The Anthropic chat client: the Messages API with the reply streamed as server-sent events.
#pragma once

#include <string>
#include <vector>

#include "core/http.hpp"
#include "llm/provider.hpp"

namespace tovik {

// Immutable after construction; thread-safe. Chat only: Anthropic offers no embeddings here.
class AnthropicProvider final : public ChatProvider {
 public:
  AnthropicProvider(std::string base_url, std::string chat_model, std::string api_key, HttpClient client);
  ~AnthropicProvider() override;
  AnthropicProvider(const AnthropicProvider&) = delete;
  AnthropicProvider& operator=(const AnthropicProvider&) = delete;

  // System messages are joined into the "system" text; roles other than user and assistant are dropped.
  Status chat_stream(std::vector<ChatMessage> messages, CancelTokenPtr cancel, StreamSender tx) override;
  // A one-token request to {base}/messages.
  Status ping() override;
  std::string_view name() const override { return "anthropic"; }
  void add_request_secrets(SecretRedactor& into) const override { into.add(api_key_); }

 private:
  HttpRequest request_for(std::string body) const;

  HttpClient client_;
  std::string base_url_;
  std::string chat_model_;
  std::string api_key_;
};

}  // namespace tovik
