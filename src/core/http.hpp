// HTTP client on libcurl (the only file that includes curl/curl.h is http.cpp): requests with a method,
// headers and body, replies read whole or piece by piece, time limits, and prompt cancellation.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.hpp"
#include "core/error.hpp"
#include "core/redact.hpp"

namespace tovik {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;  // sent for every method but GET
  // Texts the request carries (in a header, the query or the body) that no text made from the reply
  // may repeat. The values of the credential headers (Authorization, Proxy-Authorization, x-api-key,
  // api-key, x-goog-api-key) and of the query parameters key, api_key, apikey, access_token and token
  // count as such without being listed.
  std::vector<std::string> secrets{};
};

// Time limits of one client; zero means no limit. A streamed reply is bounded by `connect` and by
// `idle` (the longest wait for the response head or the next piece of the body), never by `total`,
// so a long answer that keeps arriving is not cut off. A buffered reply is bounded by `connect` and
// `total` (from the start of the request until the whole body has been read).
struct HttpLimits {
  std::chrono::milliseconds connect{0};
  std::chrono::milliseconds idle{0};
  std::chrono::milliseconds total{0};
  std::size_t max_body_bytes = 0;  // a longer reply body fails the transfer (kind http); 0: no cap
};

enum class HttpMode { buffered, streamed };

struct HttpResponse {
  int status = 0;
  std::string body;
};

// One request in flight, from its response head to the end of its body. Not thread-safe; one owner.
// The cancellation token, when given, is observed while waiting for the head and for each piece of the
// body: the wait ends at once with kind cancelled.
class HttpStream {
 public:
  struct Impl;
  explicit HttpStream(std::unique_ptr<Impl> impl);
  ~HttpStream();
  HttpStream(const HttpStream&) = delete;
  HttpStream& operator=(const HttpStream&) = delete;

  int status() const;
  // The next piece of the body as the server sent it (any byte boundary), or nothing at its end.
  // Errors: http (transport failure, time limit), cancelled.
  Result<std::optional<std::string>> next_chunk();
  // The rest of the body. Errors as next_chunk.
  Result<std::string> read_all();
  // At most the next `max_bytes` of the body, then the transfer is left unread; what arrived when the
  // transfer fails early. For error replies, whose text only feeds a message.
  std::string read_prefix(std::size_t max_bytes);
  // `text` (made from this reply) without any secret of the request, whole, in part or encoded. Every
  // error text built from a reply goes through here before it is logged, returned, sent or stored.
  std::string redact(std::string_view text) const;
  // The error with its texts redacted (kinds provider_api, http and other; other kinds carry no reply
  // text).
  AppError redact(const AppError& error) const;

 private:
  std::unique_ptr<Impl> impl_;
};

// Immutable after construction; share freely. Each request uses its own connection.
class HttpClient {
 public:
  explicit HttpClient(HttpLimits limits = {});

  const HttpLimits& limits() const { return limits_; }

  // Sends the request and waits for the response head. Errors: http (connection, TLS, time limit, an
  // unusable URL, a header value holding a line break, libcurl missing or unusable), cancelled. Error texts
  // never hold a URL's query or a secret of the request.
  Result<std::unique_ptr<HttpStream>> send(const HttpRequest& request, HttpMode mode,
                                           CancelTokenPtr cancel = nullptr) const;
  // Sends a buffered request and reads the whole body.
  Result<HttpResponse> fetch(const HttpRequest& request) const;

 private:
  HttpLimits limits_;
};

bool http_success(int status);
// "401 Unauthorized": the number, a blank and the standard reason phrase, or "<unknown status code>".
std::string http_status_text(int status);
// Removes the query of every URL in `text` ("https://h/p?key=x" becomes "https://h/p?<redacted>").
std::string redact_url_queries(std::string_view text);
// Every secret `request` carries: its listed secrets, the credential header values (and the credential
// after a scheme word such as "Bearer") and the values of the key-like query parameters.
SecretRedactor request_secrets(const HttpRequest& request);
// Percent-encodes everything but A-Z a-z 0-9 and the punctuation in `kept` (by default the rest of the
// unreserved characters, - . _ ~), with upper-case digits.
std::string percent_encode(std::string_view text, std::string_view kept = "-._~");
// `base` without its trailing slashes, followed by `path` (which should start with "/").
std::string join_url(std::string_view base, std::string_view path);

}  // namespace tovik
