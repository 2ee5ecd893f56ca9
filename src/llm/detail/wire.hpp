// Pieces shared by the provider clients: error texts from HTTP failures and statuses, the event-stream
// loop, in-stream error detection, reply-body decoding, vectors and key wiping.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.hpp"
#include "core/json.hpp"
#include "llm/provider.hpp"

namespace tovik::llm_detail {

// Every text below that is made from a reply (an error body, an in-stream error event, a decoding
// fault) passes through the reply's HttpStream::redact, so no secret of the request comes back in it.

// provider_api with the HTTP failure's text (which never holds a URL query or a request secret).
AppError transport_error(std::string_view provider, const AppError& http_error);
// provider_api "{what} {status text}: {body}", e.g. "chat 401 Unauthorized: ...", with the rest of the
// reply's body, redacted.
AppError status_error(std::string_view provider, std::string_view what, HttpStream& stream);
// The body's first kMaxErrorBodyBytes as text (invalid UTF-8 becomes U+FFFD), redacted; what arrived
// when it cannot be read further.
inline constexpr std::size_t kMaxErrorBodyBytes = 64 * 1024;
std::string error_body_text(HttpStream& stream);

// Sends a streamed chat request and waits for a 2xx head. On failure returns the call's final error:
// cancelled (after sending Done), provider_api for transport failures and other statuses.
Result<std::unique_ptr<HttpStream>> open_chat_stream(const HttpClient& client, const HttpRequest& request,
                                                     std::string_view provider, const CancelTokenPtr& cancel,
                                                     StreamSender& tx);

enum class PayloadOutcome {
  go_on,        // keep reading
  done,         // the reply ended: send Done and return success
  reader_gone,  // the receiving end is gone: return success without Done
};
// Handles one payload; an error ends the call with that error (without Done).
using PayloadHandler = std::function<Result<PayloadOutcome>(std::string_view payload)>;

// Reads a 2xx event-stream body to its end: waits for each chunk or the cancellation, hands every data
// payload to `handler`, and ends as the streaming contract says ("stream: {}" for read errors). The
// handler's errors are redacted.
Status read_event_stream(HttpStream& stream, std::string_view provider, StreamSender& tx,
                         const PayloadHandler& handler);

// Sends a non-empty piece; reader_gone when the receiving end is gone.
PayloadOutcome send_token(StreamSender& tx, std::string text);

// The server's message when `value` reports an error: an "error" member that is a string, or an object
// whose "message" is a string (its compact JSON otherwise).
std::optional<std::string> error_member_message(const Json& value);

// Parses a 2xx reply body; kind http with the reader's text when it is not JSON.
Result<Json> decode_body(std::string_view body);
// An array of arrays of numbers; kind http when it is anything else.
Result<std::vector<Embedding>> decode_vectors(const Json& value, std::string_view where);
// provider_api "embed: expected {} vectors, got {}" when the counts differ.
Status check_vector_count(std::string_view provider, std::size_t expected, std::size_t got);

// Sends a buffered embedding request and reads the vectors of its 2xx reply from reply[list_field]: the
// list itself when `item_field` is empty, else the `item_field` of each of its objects. Exactly
// `expected` vectors or an error: provider_api for transport failures, other statuses ("embed ...") and
// a wrong count; http for a reply without those fields.
Result<std::vector<Embedding>> request_embeddings(const HttpClient& client, const HttpRequest& request,
                                                  std::string_view provider, std::string_view list_field,
                                                  std::string_view item_field, std::size_t expected);

// The error with `secret` (whole, in part or encoded; see SecretRedactor) replaced by "<redacted>".
AppError without_secret(const AppError& error, std::string_view secret);

// A request whose secret-bearing parts (the URL, the header values, the listed secrets) are wiped when
// it goes out of scope.
struct SecretRequest {
  HttpRequest request;
  SecretRequest() = default;
  SecretRequest(const SecretRequest&) = delete;
  SecretRequest& operator=(const SecretRequest&) = delete;
  ~SecretRequest();
};

}  // namespace tovik::llm_detail
