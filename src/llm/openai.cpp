// OpenAI-style requests and the handling of their streamed chat events.
#include "llm/openai.hpp"

#include "core/secure_wipe.hpp"
#include "llm/detail/wire.hpp"

namespace tovik {

namespace {

using llm_detail::PayloadOutcome;

// One event payload of a chat reply. A payload that does not read as a chunk is skipped; an "error"
// member ends the call with the server's message.
Result<PayloadOutcome> handle_payload(std::string_view payload, std::string_view provider, StreamSender& tx) {
  // The end marker is not a JSON object, so it has to be matched before parsing; after it, the
  // text would count as unreadable and reading would go on past the end of the reply.
  if (payload == "[DONE]") return PayloadOutcome::done;
  auto parsed = parse_json_strict(payload);
  if (!parsed || !parsed->is_object()) return PayloadOutcome::go_on;
  const Json& chunk = *parsed;
  // Looked for before "choices": an error object usually carries no choices and would otherwise be
  // skipped as an unreadable chunk, losing the server's message.
  if (auto message = llm_detail::error_member_message(chunk)) {
    return fail(AppError::provider_api(std::string(provider), *message));
  }
  const auto choices = chunk.find("choices");
  if (choices == chunk.end() || !choices->is_array()) return PayloadOutcome::go_on;
  // The record is read whole first: one unreadable choice makes the payload unreadable.
  for (const Json& choice : *choices) {
    // Nothing is sent from this first loop. If text went out choice by choice, a bad second choice
    // would leave the first one's text already delivered from a payload that counts as skipped.
    if (!choice.is_object()) return PayloadOutcome::go_on;
    const auto delta = choice.find("delta");
    if (delta == choice.end() || !delta->is_object()) return PayloadOutcome::go_on;
    const auto content = delta->find("content");
    // Missing and null content both pass, so a delta of {"role": "assistant"} is readable and
    // simply yields no text; a number here skips the whole payload.
    if (content != delta->end() && !content->is_string() && !content->is_null()) return PayloadOutcome::go_on;
    const auto finish = choice.find("finish_reason");
    if (finish != choice.end() && !finish->is_string() && !finish->is_null()) return PayloadOutcome::go_on;
  }
  // Relies on the loop above having proved that each choice is an object with an object "delta";
  // the lookup below does not check again.
  for (const Json& choice : *choices) {
    const Json& delta = choice["delta"];
    if (const auto content = delta.find("content"); content != delta.end() && content->is_string()) {
      if (llm_detail::send_token(tx, content->get<std::string>()) == PayloadOutcome::reader_gone) {
        return PayloadOutcome::reader_gone;
      }
    }
    // Tested after the content, so a chunk holding both "lo" and finish_reason "stop" still
    // delivers "lo" before the reply ends. A null finish_reason means more chunks follow.
    if (const auto finish = choice.find("finish_reason"); finish != choice.end() && finish->is_string()) {
      return PayloadOutcome::done;
    }
  }
  return PayloadOutcome::go_on;
}

}  // namespace

OpenAiProvider::OpenAiProvider(std::string base_url, std::string embed_model, std::string chat_model,
                               std::string api_key, HttpClient client, bool key_optional,
                               std::string provider)
    : client_(client),
      base_url_(std::move(base_url)),
      embed_model_(std::move(embed_model)),
      chat_model_(std::move(chat_model)),
      api_key_(std::move(api_key)),
      key_optional_(key_optional),
      provider_(std::move(provider)) {}

OpenAiProvider::~OpenAiProvider() {
  // Overwrites the key while the string still owns its memory; once the members are destroyed it
  // could no longer be reached.
  secure_wipe(api_key_);
}

void OpenAiProvider::add_auth(HttpRequest& request) const {
  // Leaves the header out entirely rather than sending "Bearer " with nothing behind it, which is
  // what an endpoint without a key needs.
  if (api_key_.empty()) return;
  request.headers.push_back({"Authorization", "Bearer " + api_key_});
  // The header holds the key inside a longer string, so the bare key is also listed with the
  // request's secrets. Keep the two lines together when changing how the key is sent.
  request.secrets.push_back(api_key_);
}

Status OpenAiProvider::check_key() const {
  if (api_key_.empty() && !key_optional_) return fail(AppError::missing_api_key(provider_));
  return {};
}

Status OpenAiProvider::chat_stream(std::vector<ChatMessage> messages, CancelTokenPtr cancel,
                                   StreamSender tx) {
  // Refuses before a request is built, so a missing key costs no network call and leaves the
  // channel without any item.
  if (auto key = check_key(); !key) return key;
  Json body = Json::object();
  body["model"] = chat_model_;
  body["messages"] = Json::array();
  for (const ChatMessage& message : messages) body["messages"].push_back(chat_message_to_json(message));
  body["stream"] = true;

  llm_detail::SecretRequest req;
  req.request.method = "POST";
  req.request.url = join_url(base_url_, "/chat/completions");
  add_auth(req.request);
  req.request.headers.push_back({"content-type", "application/json"});
  req.request.body = to_json_text(body);

  auto stream = llm_detail::open_chat_stream(client_, req.request, provider_, cancel, tx);
  if (!stream) return fail(stream.error());
  // The callback borrows tx and this object by reference, so it must not outlive this call. Its
  // outcome tells the reading loop whether to go on, stop at the end of the reply, or stop because
  // the reader has gone.
  return llm_detail::read_event_stream(**stream, provider_, tx, [&](std::string_view payload) {
    return handle_payload(payload, provider_, tx);
  });
}

Status OpenAiProvider::ping() {
  if (auto key = check_key(); !key) return key;
  llm_detail::SecretRequest req;
  req.request.url = join_url(base_url_, "/models");
  add_auth(req.request);
  auto stream = client_.send(req.request, HttpMode::buffered);
  // A failure to get any response is reported as a transport error; a response with a status
  // outside 2xx takes the separate path below.
  if (!stream) return fail(llm_detail::transport_error(provider_, stream.error()));
  const int status = (*stream)->status();
  if (!http_success(status))
    return fail(AppError::provider_api(provider_, "ping status " + http_status_text(status)));
  return {};
}

Result<std::vector<Embedding>> OpenAiProvider::embed(const std::vector<std::string>& texts) {
  // No texts means no request at all, so an empty list succeeds even when the server is down.
  if (texts.empty()) return std::vector<Embedding>{};
  Json body = Json::object();
  body["model"] = embed_model_;
  body["input"] = texts;

  llm_detail::SecretRequest req;
  req.request.method = "POST";
  req.request.url = join_url(base_url_, "/embeddings");
  add_auth(req.request);
  req.request.headers.push_back({"content-type", "application/json"});
  req.request.body = to_json_text(body);

  return llm_detail::request_embeddings(client_, req.request, provider_, "data", "embedding", texts.size());
}

}  // namespace tovik
