// EchoProviderServer: a loopback provider, like a careless gateway or proxy, that refuses requests and
// repeats in its error replies what it was sent: the method and target (query included), every header
// raw, JSON-escaped, percent-encoded (in part and every byte), as "\u00XX" escapes and HTML character
// references, upper-cased, in base64 and cut short, and the body; then the whole echo once more in base64.
// Streamed chat requests are refused in turn with a 401 reply and with an error inside a 200 event stream
// (server-sent events, or NDJSON for Ollama's /api/chat). OpenAI-style embedding requests can be let through
// with computed vectors. With the answer echo on, an OpenAI-style streamed chat request is answered as a
// model that repeats the key would answer (see answer_echo_pieces).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// Standard base64 with padding.
std::string base64_encoded(std::string_view text);

// The answer's pieces for the credential `key`: "You sent {key}, in hex {lower-case hex} and {upper-case
// hex}. That is all.", cut into pieces of three bytes, so the key and its hex forms are split over many.
std::vector<std::string> answer_echo_pieces(std::string_view key);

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
  // With true, POST .../chat/completions asking for a stream answers 200 with the pieces of
  // answer_echo_pieces for the Authorization header's credential, as OpenAI-style events.
  void set_answer_echo(bool on);
  // How many requests have arrived.
  std::size_t requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovik
