// The Ollama client: chat streamed as newline-delimited JSON, embeddings, the version request as ping,
// and the list of installed models. No key is ever sent.
#pragma once

#include <string>
#include <vector>

#include "core/http.hpp"
#include "llm/provider.hpp"

namespace tovik {

// Immutable after construction; thread-safe. Every provider_api error names "ollama".
class OllamaProvider final : public ChatProvider, public EmbedProvider {
 public:
  OllamaProvider(std::string base_url, std::string embed_model, std::string chat_model, HttpClient client);

  // On a read error of the reply (a broken connection, a line that is not UTF-8) sends an Error item
  // with the error text before returning it.
  Status chat_stream(std::vector<ChatMessage> messages, CancelTokenPtr cancel, StreamSender tx) override;
  // GET {base}/api/version.
  Status ping() override;
  Result<std::vector<Embedding>> embed(const std::vector<std::string>& texts) override;
  std::string_view name() const override { return "ollama"; }

  // The names of the installed models, in the server's order. Errors: provider_api "connect: {}" and
  // "status {}", kind http for an unreadable reply.
  Result<std::vector<std::string>> ollama_list_models() const;

 private:
  HttpClient client_;
  std::string base_url_;
  std::string embed_model_;
  std::string chat_model_;
};

}  // namespace tovik
