// The Gemini client: streamGenerateContent answered as server-sent events, batchEmbedContents, and the
// model list as ping. The API key travels in the query of every request.
#pragma once

#include <string>
#include <vector>

#include "core/http.hpp"
#include "llm/provider.hpp"

namespace tovik {

// Immutable after construction; thread-safe. No error text of this client holds the key or a URL
// carrying it.
class GeminiProvider final : public ChatProvider, public EmbedProvider {
 public:
  GeminiProvider(std::string base_url, std::string embed_model, std::string chat_model, std::string api_key,
                 HttpClient client);
  ~GeminiProvider() override;
  GeminiProvider(const GeminiProvider&) = delete;
  GeminiProvider& operator=(const GeminiProvider&) = delete;

  // Roles user and assistant become "user" and "model"; system messages are joined into
  // "system_instruction"; other roles are dropped.
  Status chat_stream(std::vector<ChatMessage> messages, CancelTokenPtr cancel, StreamSender tx) override;
  // GET {base}/models.
  Status ping() override;
  Result<std::vector<Embedding>> embed(const std::vector<std::string>& texts) override;
  std::string_view name() const override { return "gemini"; }
  void add_request_secrets(SecretRedactor& into) const override { into.add(api_key_); }

 private:
  // {base}/{path}, the key percent-encoded at the end of the query.
  std::string url_for(std::string_view path_and_query) const;
  Status chat_stream_unscrubbed(std::vector<ChatMessage> messages, CancelTokenPtr cancel, StreamSender tx);
  Result<std::vector<Embedding>> embed_unscrubbed(const std::vector<std::string>& texts);
  Status ping_unscrubbed();

  HttpClient client_;
  std::string base_url_;
  std::string embed_model_;
  std::string chat_model_;
  std::string api_key_;
};

// The model name as used in a path: one leading "models/" removed.
std::string_view gemini_model_name(std::string_view model);

}  // namespace tovik
