// Shared client pieces: error texts, the event-stream loop and reply decoding.
#include "llm/detail/wire.hpp"

#include "core/secure_wipe.hpp"
#include "core/text.hpp"
#include "llm/sse_reader.hpp"

namespace tovik::llm_detail {

// Carries a provider client's HTTP call from sending to result. For chat, open_chat_stream sends
// the request and checks the status, then read_event_stream passes body chunks through the event
// reader to the client's handler and reports the end on the channel. For embeddings,
// request_embeddings sends, parses, extracts the vectors and checks their count. The small helpers
// build the errors of both paths, and SecretRequest wipes the request once the call is over.
AppError transport_error(std::string_view provider, const AppError& http_error) {
  return AppError::provider_api(std::string(provider), http_error.first());
}

AppError status_error(std::string_view provider, std::string_view what, HttpStream& stream) {
  std::string message(what);
  message += ' ';
  message += http_status_text(stream.status());
  message += ": ";
  message += error_body_text(stream);
  return AppError::provider_api(std::string(provider), std::move(message));
}

std::string error_body_text(HttpStream& stream) {
  // An error body only feeds a message: its first 64 KiB are plenty, and a server that keeps sending
  // cannot make the message, or the memory it takes, grow without end.
  std::string body = stream.read_prefix(kMaxErrorBodyBytes);
  // Decoded first, so that a secret is found in the text exactly as it will be shown; the raw body,
  // which may repeat the key, is wiped.
  std::string text = stream.redact(to_valid_utf8(body));
  secure_wipe(body);
  return text;
}

// A stream is returned only with a 2xx head, so read_event_stream never has to look at the status.
// Failures other than cancellation send nothing on the channel; the returned error is their only
// sign.
Result<std::unique_ptr<HttpStream>> open_chat_stream(const HttpClient& client, const HttpRequest& request,
                                                     std::string_view provider, const CancelTokenPtr& cancel,
                                                     StreamSender& tx) {
  auto stream = client.send(request, HttpMode::streamed, cancel);
  if (!stream) {
    if (stream.error().kind() == ErrorKind::cancelled) {
      // Cancelled while waiting for the head: the same ending as at the first wait for body data.
      tx.send(StreamItem::done());
      return fail(AppError::cancelled());
    }
    return fail(transport_error(provider, stream.error()));
  }
  if (!http_success((*stream)->status())) return fail(status_error(provider, "chat", **stream));
  return stream;
}

// Done is sent in three cases: the handler reports done, the body ends, or the call is cancelled,
// which also returns an error. Read errors, handler errors and a departed receiver end the call
// without it.
Status read_event_stream(HttpStream& stream, std::string_view provider, StreamSender& tx,
                         const PayloadHandler& handler) {
  SseReader reader;
  // Hands payloads over in order; returns an outcome that ends the call, or nothing to keep reading.
  const auto handle_all = [&](const std::vector<std::string>& payloads) -> std::optional<Status> {
    // One chunk can complete several payloads. The first that ends the call drops the rest: token,
    // stop, token sends one token and then Done.
    for (const std::string& payload : payloads) {
      auto outcome = handler(payload);
      if (!outcome) return Status(fail(stream.redact(outcome.error())));
      if (*outcome == PayloadOutcome::reader_gone) return Status();
      if (*outcome == PayloadOutcome::done) {
        tx.send(StreamItem::done());
        return Status();
      }
    }
    return std::nullopt;
  };
  while (true) {
    auto chunk = stream.next_chunk();
    if (!chunk) {
      if (chunk.error().kind() == ErrorKind::cancelled) {
        tx.send(StreamItem::done());
        return fail(AppError::cancelled());
      }
      return fail(
          AppError::provider_api(std::string(provider), "stream: " + stream.redact(chunk.error().first())));
    }
    if (!*chunk) {
      // The reader may still hold payloads when the body ends. They must be handled before Done,
      // or the last piece of the reply would be lost.
      if (auto ended = handle_all(reader.finish())) return *ended;
      tx.send(StreamItem::done());
      return {};
    }
    if (auto ended = handle_all(reader.feed(**chunk))) return *ended;
  }
}

// An empty piece never touches the channel, so a departed receiver is noticed only at the next
// piece with text.
PayloadOutcome send_token(StreamSender& tx, std::string text) {
  if (text.empty()) return PayloadOutcome::go_on;
  return tx.send(StreamItem::token(std::move(text))) ? PayloadOutcome::go_on : PayloadOutcome::reader_gone;
}

// Without a value, no error was reported: not an object, or "error" absent or null.
// {"error":{"message":"busy"}} gives busy, while {"error":{"code":5}} gives {"code":5}.
std::optional<std::string> error_member_message(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find("error");
  if (it == value.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_object()) {
    const auto message = it->find("message");
    if (message != it->end() && message->is_string()) return message->get<std::string>();
  }
  return to_json_text(*it);
}

Result<Json> decode_body(std::string_view body) {
  auto value = parse_json_strict(body);
  if (!value) return fail(AppError::http("error decoding response body: " + value.error()));
  return std::move(*value);
}

// One bad row or element rejects the whole list. Empty rows and rows of different lengths pass,
// since dimensions are not compared here; `where` serves only the error text.
Result<std::vector<Embedding>> decode_vectors(const Json& value, std::string_view where) {
  const auto bad = [&] {
    return fail(AppError::http("error decoding response body: `" + std::string(where) +
                               "` is not a list of number arrays"));
  };
  if (!value.is_array()) return bad();
  std::vector<Embedding> out;
  out.reserve(value.size());
  for (const Json& row : value) {
    if (!row.is_array()) return bad();
    Embedding vector;
    vector.reserve(row.size());
    for (const Json& number : row) {
      if (!number.is_number()) return bad();
      vector.push_back(static_cast<float>(number.get<double>()));
    }
    out.push_back(std::move(vector));
  }
  return out;
}

Status check_vector_count(std::string_view provider, std::size_t expected, std::size_t got) {
  if (expected == got) return {};
  return fail(AppError::provider_api(std::string(provider), "embed: expected " + std::to_string(expected) +
                                                                " vectors, got " + std::to_string(got)));
}

// With list_field "data" and item_field "embedding",
// {"data":[{"embedding":[1,2]},{"embedding":[3,4]}]} becomes the rows [1,2] and [3,4], which
// passes when `expected` is 2. Vectors keep the order of the reply.
Result<std::vector<Embedding>> request_embeddings(const HttpClient& client, const HttpRequest& request,
                                                  std::string_view provider, std::string_view list_field,
                                                  std::string_view item_field, std::size_t expected) {
  auto stream = client.send(request, HttpMode::buffered);
  if (!stream) return fail(transport_error(provider, stream.error()));
  const int status = (*stream)->status();
  if (!http_success(status)) return fail(status_error(provider, "embed", **stream));
  auto text = (*stream)->read_all();
  if (!text) return fail(text.error());
  auto reply = decode_body(*text);
  if (!reply) return fail((*stream)->redact(reply.error()));
  const auto missing = [](std::string_view field) {
    return fail(AppError::http("error decoding response body: missing field `" + std::string(field) + "`"));
  };
  // find runs only on an object; for other replies end() merely fills the variable, and the next
  // line tests the type again before using it.
  const auto list = reply->is_object() ? reply->find(list_field) : reply->end();
  if (!reply->is_object() || list == reply->end()) return missing(list_field);
  Result<std::vector<Embedding>> vectors;
  if (item_field.empty()) {
    vectors = decode_vectors(*list, list_field);
  } else {
    if (!list->is_array()) return missing(list_field);
    Json rows = Json::array();
    for (const Json& item : *list) {
      const auto values = item.is_object() ? item.find(item_field) : item.end();
      if (!item.is_object() || values == item.end()) return missing(item_field);
      // Gathering the inner arrays into one list lets both reply shapes share decode_vectors and
      // its checks.
      rows.push_back(*values);
    }
    vectors = decode_vectors(rows, item_field);
  }
  if (!vectors) return vectors;
  if (auto count = check_vector_count(provider, expected, vectors->size()); !count)
    return fail(count.error());
  return vectors;
}

AppError without_secret(const AppError& error, std::string_view secret) {
  if (secret.empty()) return error;
  SecretRedactor redactor;
  redactor.add(secret);
  const auto scrub = [&](const std::string& text) { return redactor.redact(text); };
  switch (error.kind()) {
    // The first part is the provider's name and is kept; only the message is scrubbed. Kinds not
    // listed here come back unchanged.
    case ErrorKind::provider_api:
      return AppError::provider_api(error.first(), scrub(error.second()));
    case ErrorKind::http:
      return AppError::http(scrub(error.first()));
    case ErrorKind::other:
      return AppError::other(scrub(error.first()));
    default:
      return error;
  }
}

// The key can sit in a header value and again in the secrets list as separate strings, so both are
// wiped. The body goes too, as it holds the conversation or the texts to embed.
SecretRequest::~SecretRequest() {
  secure_wipe(request.url);
  secure_wipe(request.body);
  for (HttpHeader& header : request.headers) secure_wipe(header.value);
  for (std::string& secret : request.secrets) secure_wipe(secret);
}

}  // namespace tovik::llm_detail
