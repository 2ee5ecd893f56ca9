// Ollama requests and the line-by-line handling of the streamed chat reply.
#include "llm/ollama.hpp"

#include "core/text.hpp"
#include "llm/detail/wire.hpp"
#include "llm/ndjson_reader.hpp"

namespace tovik {

namespace {

// Talks to an Ollama server without a key: chat as a stream of JSON lines, and ping, embeddings
// and the model list as single requests. In chat_stream, network chunks go through an
// NdjsonReader, whose complete lines handle_line turns into tokens or an outcome. That outcome
// decides whether reading continues. Once the stream is open, a normal end or a cancellation puts
// a Done item on the channel, while a reader that has gone away ends the call quietly.
constexpr std::string_view kProvider = "ollama";
constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

using llm_detail::PayloadOutcome;

// One complete line of the reply. Lines that do not read as a chunk are skipped; an "error" member ends
// the call with the server's message.
Result<PayloadOutcome> handle_line(std::string_view line, StreamSender& tx) {
  // Blank lines carry nothing and are passed over before parsing.
  if (trim_white_space(line).empty()) return PayloadOutcome::go_on;
  auto parsed = parse_json_strict(line);
  if (!parsed || !parsed->is_object()) return PayloadOutcome::go_on;
  const Json& chunk = *parsed;
  if (auto message = llm_detail::error_member_message(chunk)) {
    return fail(AppError::provider_api(std::string(kProvider), *message));
  }
  std::string content;
  if (const auto message = chunk.find("message"); message != chunk.end() && !message->is_null()) {
    // A chunk whose members have the wrong type is skipped as a whole: if "content" is a number,
    // its "done" flag is not looked at either. A missing or null "message" is fine and leaves the
    // content empty.
    if (!message->is_object()) return PayloadOutcome::go_on;
    if (const auto text = message->find("content"); text != message->end()) {
      if (!text->is_string()) return PayloadOutcome::go_on;
      content = text->get<std::string>();
    }
  }
  bool done = false;
  if (const auto flag = chunk.find("done"); flag != chunk.end()) {
    if (!flag->is_boolean()) return PayloadOutcome::go_on;
    done = flag->get<bool>();
  }
  // The token is sent before `done` is reported, so text in the final line reaches the reader
  // ahead of the Done item.
  if (llm_detail::send_token(tx, std::move(content)) == PayloadOutcome::reader_gone) {
    return PayloadOutcome::reader_gone;
  }
  return done ? PayloadOutcome::done : PayloadOutcome::go_on;
}

// A read error of the reply: the text (redacted) goes on the channel as Error and comes back as
// provider_api.
AppError read_error(StreamSender& tx, const HttpStream& stream, std::string_view text) {
  std::string clean = stream.redact(text);
  tx.send(StreamItem::error(clean));
  return AppError::provider_api(std::string(kProvider), std::move(clean));
}

}  // namespace

OllamaProvider::OllamaProvider(std::string base_url, std::string embed_model, std::string chat_model,
                               HttpClient client)
    : client_(client),
      base_url_(std::move(base_url)),
      embed_model_(std::move(embed_model)),
      chat_model_(std::move(chat_model)) {}

Status OllamaProvider::chat_stream(std::vector<ChatMessage> messages, CancelTokenPtr cancel,
                                   StreamSender tx) {
  Json body = Json::object();
  body["model"] = chat_model_;
  body["messages"] = Json::array();
  for (const ChatMessage& message : messages) body["messages"].push_back(chat_message_to_json(message));
  // Asks for the reply in pieces, one JSON object per line, which is what the loop below expects.
  body["stream"] = true;
  HttpRequest request;
  request.method = "POST";
  request.url = join_url(base_url_, "/api/chat");
  request.headers.push_back({"content-type", "application/json"});
  request.body = to_json_text(body);

  auto stream = llm_detail::open_chat_stream(client_, request, kProvider, cancel, tx);
  if (!stream) return fail(stream.error());

  NdjsonReader reader;
  // Gives nullopt when reading should go on, or the Status that chat_stream must return at once.
  // Lines after the one that ended the call are not handled, even if they came in the same chunk.
  const auto handle_all = [&](const std::vector<NdjsonLine>& lines) -> std::optional<Status> {
    for (const NdjsonLine& line : lines) {
      if (!line.valid_utf8) return Status(fail(read_error(tx, **stream, kInvalidUtf8)));
      auto outcome = handle_line(line.text, tx);
      if (!outcome) return Status(fail((*stream)->redact(outcome.error())));
      // Nobody is listening any more, so this counts as success and no Done item is sent.
      if (*outcome == PayloadOutcome::reader_gone) return Status();
      if (*outcome == PayloadOutcome::done) {
        tx.send(StreamItem::done());
        return Status();
      }
    }
    return std::nullopt;
  };
  while (true) {
    auto chunk = (*stream)->next_chunk();
    // next_chunk has three results: an error, an empty optional at the end of the body, or bytes.
    // They are tested in that order because each test makes the next access valid.
    if (!chunk) {
      // Cancelling closes the channel's text with Done, not Error, while the caller still gets the
      // cancelled error.
      if (chunk.error().kind() == ErrorKind::cancelled) {
        tx.send(StreamItem::done());
        return fail(AppError::cancelled());
      }
      return fail(read_error(tx, **stream, chunk.error().first()));
    }
    if (!*chunk) {
      // The last line may lack its line end, so the leftover bytes are handled first. If that line
      // says done, handle_all has already sent the Done item, and returning here prevents a second
      // one.
      if (auto ended = handle_all(reader.finish())) return *ended;
      tx.send(StreamItem::done());
      return {};
    }
    if (auto ended = handle_all(reader.feed(**chunk))) return *ended;
  }
}

Status OllamaProvider::ping() {
  HttpRequest request;
  request.url = join_url(base_url_, "/api/version");
  auto stream = client_.send(request, HttpMode::buffered);
  if (!stream) return fail(llm_detail::transport_error(kProvider, stream.error()));
  const int status = (*stream)->status();
  // Reaching the server is not enough: a reply with a failing status also fails the ping.
  if (!http_success(status)) {
    return fail(AppError::provider_api(std::string(kProvider), "ping status " + http_status_text(status)));
  }
  return {};
}

Result<std::vector<Embedding>> OllamaProvider::embed(const std::vector<std::string>& texts) {
  // An empty batch is answered locally, without a request.
  if (texts.empty()) return std::vector<Embedding>{};
  Json body = Json::object();
  body["model"] = embed_model_;
  // All texts go into one request as a JSON array, in the caller's order.
  body["input"] = texts;
  HttpRequest request;
  request.method = "POST";
  request.url = join_url(base_url_, "/api/embed");
  request.headers.push_back({"content-type", "application/json"});
  request.body = to_json_text(body);

  return llm_detail::request_embeddings(client_, request, kProvider, "embeddings", "", texts.size());
}

// Used by the model listing, which adds the flags. The names are returned as the server sent them,
// in its order.
Result<std::vector<std::string>> OllamaProvider::ollama_list_models() const {
  HttpRequest request;
  request.url = join_url(base_url_, "/api/tags");
  auto stream = client_.send(request, HttpMode::buffered);
  if (!stream)
    return fail(AppError::provider_api(std::string(kProvider), "connect: " + stream.error().first()));
  const int status = (*stream)->status();
  if (!http_success(status)) {
    return fail(AppError::provider_api(std::string(kProvider), "status " + http_status_text(status)));
  }
  auto text = (*stream)->read_all();
  if (!text) return fail(text.error());
  auto reply = llm_detail::decode_body(*text);
  if (!reply) return fail((*stream)->redact(reply.error()));
  // Unlike the listing code for the other providers, a missing "models" member is an error here,
  // not an empty list.
  const auto models = reply->is_object() ? reply->find("models") : reply->end();
  if (!reply->is_object() || models == reply->end() || !models->is_array()) {
    return fail(AppError::http("error decoding response body: missing field `models`"));
  }
  std::vector<std::string> names;
  for (const Json& model : *models) {
    const auto name = model.is_object() ? model.find("name") : model.end();
    // One entry without a string name fails the whole call, so a partial list is never returned.
    if (!model.is_object() || name == model.end() || !name->is_string()) {
      return fail(AppError::http("error decoding response body: a model without a `name`"));
    }
    names.push_back(name->get<std::string>());
  }
  return names;
}

}  // namespace tovik
