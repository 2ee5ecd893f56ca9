// EchoProviderServer: a loopback provider, like a careless gateway or proxy, that refuses requests and
// repeats in its error replies what it was sent: the method and target (query included), every header
// raw, JSON-escaped, percent-encoded (in part and every byte), as "\u00XX" escapes and HTML character
// references, upper-cased, in base64 and cut short, and the body; then the whole echo once more in base64.
// Streamed chat requests are refused in turn with a 401 reply and with an error inside a 200 event stream
// (server-sent events, or NDJSON for Ollama's /api/chat). OpenAI-style embedding requests can be let through
// with computed vectors.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tovik {

// Standard base64 with padding.
std::string base64_encoded(std::string_view text);

// Thread-safe: the test thread switches and inspects while the server thread answers.
class EchoProviderServer {
 public:
  EchoProviderServer();
  ~EchoProviderServer();
  EchoProviderServer(const EchoProviderServer&) = delete;
  EchoProviderServer& operator=(const EchoProviderServer&) = delete;

  // "http://127.0.0.1:{port}"
  std::string url() const;
  // With true, POST .../embeddings answers {"data": [{"embedding": [...]}, ...]} with 4 values a text.
  void set_embeddings_ok(bool ok);
  // How many requests have arrived.
  std::size_t requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovik
