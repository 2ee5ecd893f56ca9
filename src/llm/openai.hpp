// The OpenAI-style client: chat completions streamed as server-sent events, the model list as ping, and
// embeddings. It serves "openai" and, wrapped, the custom endpoint and the six branded providers.
#pragma once

#include <string>
#include <vector>

#include "core/http.hpp"
#include "llm/provider.hpp"

namespace tovik {

// Immutable after construction; thread-safe. Every error names `provider`, the provider the user chose
// ("openai", or the custom endpoint or branded provider this client serves).
class OpenAiProvider final : public ChatProvider, public EmbedProvider {
 public:
  // With `key_optional` an empty key sends no Authorization header at all (a custom endpoint that needs
  // none); without it chat_stream and ping refuse an empty key with missing_api_key.
  OpenAiProvider(std::string base_url, std::string embed_model, std::string chat_model, std::string api_key,
                 HttpClient client, bool key_optional = false, std::string provider = "openai");
  ~OpenAiProvider() override;
  OpenAiProvider(const OpenAiProvider&) = delete;
  OpenAiProvider& operator=(const OpenAiProvider&) = delete;

  Status chat_stream(std::vector<ChatMessage> messages, CancelTokenPtr cancel, StreamSender tx) override;
  // GET {base}/models; success on any 2xx.
  Status ping() override;
  // POST {base}/embeddings with every text in one request.
  Result<std::vector<Embedding>> embed(const std::vector<std::string>& texts) override;
  std::string_view name() const override { return provider_; }
  void add_request_secrets(SecretRedactor& into) const override { into.add(api_key_); }

 private:
  void add_auth(HttpRequest& request) const;
  Status check_key() const;

  HttpClient client_;
  std::string base_url_;
  std::string embed_model_;
  std::string chat_model_;
  std::string api_key_;
  bool key_optional_;
  std::string provider_;
};

}  // namespace tovik
