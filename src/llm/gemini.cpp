// Gemini requests, the handling of their streamed events, and key-free error texts.
#include "llm/gemini.hpp"

#include "core/secure_wipe.hpp"
#include "llm/detail/wire.hpp"

namespace tovik {

namespace {

// Translates chat, ping and embedding calls into Gemini requests and reads the answers back. Each
// public call delegates to an _unscrubbed twin that does the work, then passes any error through
// without_secret, because the key is part of the URL and could surface in an error text. For chat,
// the messages become one JSON body, the reply is read as an event stream, and handle_payload
// turns each event into text for the sender. New request code belongs in an _unscrubbed method so
// that its errors take the same path.
constexpr std::string_view kProvider = "gemini";

using llm_detail::PayloadOutcome;

// Builds one message in the nested shape used for chat turns and the system text alike: a role and
// a "parts" array with a single text part.
Json content(std::string_view role, std::string_view text) {
  Json out = Json::object();
  out["role"] = role;
  out["parts"] = Json::array({Json::object({{"text", text}})});
  return out;
}

Result<PayloadOutcome> handle_payload(std::string_view payload, StreamSender& tx) {
  auto parsed = parse_json_strict(payload);
  // A payload that is not valid JSON is skipped and the stream goes on; one bad event does not end
  // the reply.
  if (!parsed) return PayloadOutcome::go_on;
  const Json& event = *parsed;
  // Checked before the candidates are read, so an event that carries an error ends the call even
  // if it also holds text.
  if (auto message = llm_detail::error_member_message(event)) {
    return fail(AppError::provider_api(std::string(kProvider), *message));
  }
  std::string piece;
  const auto candidates = event.is_object() ? event.find("candidates") : event.end();
  if (event.is_object() && candidates != event.end() && candidates->is_array()) {
    // The text parts of all candidates are joined in order into one token: parts "Hel" and "lo"
    // are sent as "Hello". An element of an unexpected shape is passed over without losing its
    // neighbours.
    for (const Json& candidate : *candidates) {
      if (!candidate.is_object()) continue;
      const auto body = candidate.find("content");
      if (body == candidate.end() || !body->is_object()) continue;
      const auto parts = body->find("parts");
      if (parts == body->end() || !parts->is_array()) continue;
      for (const Json& part : *parts) {
        if (!part.is_object()) continue;
        const auto text = part.find("text");
        if (text != part.end() && text->is_string()) piece += text->get_ref<const std::string&>();
      }
    }
  }
  return llm_detail::send_token(tx, std::move(piece));
}

}  // namespace

// The prefix is 7 characters long and is removed once: "models/abc" and "abc" both give "abc",
// while "models/models/abc" gives "models/abc". The result points into the argument, so the
// caller's string must outlive it.
std::string_view gemini_model_name(std::string_view model) {
  if (model.starts_with("models/")) model.remove_prefix(7);
  return model;
}

GeminiProvider::GeminiProvider(std::string base_url, std::string embed_model, std::string chat_model,
                               std::string api_key, HttpClient client)
    : client_(client),
      base_url_(std::move(base_url)),
      embed_model_(std::move(embed_model)),
      chat_model_(std::move(chat_model)),
      api_key_(std::move(api_key)) {}

// Destroying a std::string does not clear its bytes, so the key is wiped before its memory is
// released.
GeminiProvider::~GeminiProvider() {
  secure_wipe(api_key_);
}

// The key is appended last, so the argument must end in "key=". Slashes at the join are reduced to
// one: base "base/" with "/models?key=" and key "a&b" gives "base/models?key=a%26b". Without the
// encoding, the "&" would start a new query parameter.
std::string GeminiProvider::url_for(std::string_view path_and_query) const {
  std::string_view base = base_url_;
  while (base.ends_with('/')) base.remove_suffix(1);
  while (path_and_query.starts_with('/')) path_and_query.remove_prefix(1);
  std::string url(base);
  url += '/';
  url += path_and_query;
  url += percent_encode(api_key_);
  return url;
}

Status GeminiProvider::chat_stream(std::vector<ChatMessage> messages, CancelTokenPtr cancel,
                                   StreamSender tx) {
  auto result = chat_stream_unscrubbed(std::move(messages), std::move(cancel), std::move(tx));
  if (!result) return fail(llm_detail::without_secret(result.error(), api_key_));
  return result;
}

Status GeminiProvider::chat_stream_unscrubbed(std::vector<ChatMessage> messages, CancelTokenPtr cancel,
                                              StreamSender tx) {
  // Stops before a request is built, so an empty key is never sent.
  if (api_key_.empty()) return fail(AppError::missing_api_key(std::string(kProvider)));
  std::string system;
  Json contents = Json::array();
  for (const ChatMessage& message : messages) {
    if (message.role == "user") {
      contents.push_back(content("user", message.content));
    } else if (message.role == "assistant") {
      contents.push_back(content("model", message.content));
    } else if (message.role == "system") {
      // Several system messages are separated by a blank line. Their place among the other turns
      // is lost, since they leave the contents list.
      if (!system.empty()) system += "\n\n";
      system += message.content;
    }
  }
  Json body = Json::object();
  body["contents"] = std::move(contents);
  if (!system.empty()) body["system_instruction"] = content("system", system);

  llm_detail::SecretRequest req;
  req.request.method = "POST";
  req.request.secrets.push_back(api_key_);
  // The model name is encoded on its own, before the method suffix is added, so the suffix's colon
  // and question mark keep their meaning in the URL.
  req.request.url = url_for("models/" + percent_encode(gemini_model_name(chat_model_)) +
                            ":streamGenerateContent?alt=sse&key=");
  req.request.headers.push_back({"content-type", "application/json"});
  req.request.body = to_json_text(body);
  auto stream = llm_detail::open_chat_stream(client_, req.request, kProvider, cancel, tx);
  if (!stream) return fail(stream.error());
  return llm_detail::read_event_stream(**stream, kProvider, tx,
                                       [&](std::string_view payload) { return handle_payload(payload, tx); });
}

Status GeminiProvider::ping() {
  auto result = ping_unscrubbed();
  if (!result) return fail(llm_detail::without_secret(result.error(), api_key_));
  return result;
}

Status GeminiProvider::ping_unscrubbed() {
  if (api_key_.empty()) return fail(AppError::missing_api_key(std::string(kProvider)));
  llm_detail::SecretRequest req;
  req.request.secrets.push_back(api_key_);
  req.request.url = url_for("models?key=");
  auto stream = client_.send(req.request, HttpMode::buffered);
  if (!stream) return fail(llm_detail::transport_error(kProvider, stream.error()));
  const int status = (*stream)->status();
  // Only the status decides; the body of the model list is not read.
  if (!http_success(status)) {
    return fail(AppError::provider_api(std::string(kProvider), "ping status " + http_status_text(status)));
  }
  return {};
}

Result<std::vector<Embedding>> GeminiProvider::embed(const std::vector<std::string>& texts) {
  auto result = embed_unscrubbed(texts);
  if (!result) return fail(llm_detail::without_secret(result.error(), api_key_));
  return result;
}

Result<std::vector<Embedding>> GeminiProvider::embed_unscrubbed(const std::vector<std::string>& texts) {
  // Tested before the key, so an empty batch succeeds without a key and without a request.
  if (texts.empty()) return std::vector<Embedding>{};
  if (api_key_.empty()) return fail(AppError::missing_api_key(std::string(kProvider)));
  // The setting may hold the name with or without the prefix; stripping and adding it again gives
  // one leading "models/" for either "abc" or "models/abc".
  const std::string model = "models/" + std::string(gemini_model_name(embed_model_));
  Json requests = Json::array();
  // One entry per text, in input order, each naming the model again, so the whole batch travels in
  // a single request.
  for (const std::string& text : texts) {
    Json entry = Json::object();
    entry["model"] = model;
    entry["content"] = Json::object({{"parts", Json::array({Json::object({{"text", text}})})}});
    requests.push_back(std::move(entry));
  }
  Json body = Json::object();
  body["requests"] = std::move(requests);

  llm_detail::SecretRequest req;
  req.request.method = "POST";
  req.request.secrets.push_back(api_key_);
  req.request.url =
      url_for("models/" + percent_encode(gemini_model_name(embed_model_)) + ":batchEmbedContents?key=");
  req.request.headers.push_back({"content-type", "application/json"});
  req.request.body = to_json_text(body);
  return llm_detail::request_embeddings(client_, req.request, kProvider, "embeddings", "values",
                                        texts.size());
}

}  // namespace tovik
