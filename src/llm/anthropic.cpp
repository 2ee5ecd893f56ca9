// Anthropic requests and the handling of their streamed events.
#include "llm/anthropic.hpp"

#include <optional>

#include "core/secure_wipe.hpp"
#include "llm/detail/wire.hpp"

namespace tovik {

namespace {

// Turns chat messages into a JSON request, opens it as a stream and translates the reply's events
// into token items on the caller's channel. chat_stream builds the body, request_for adds the
// address and headers, and the shared stream loop runs handle_payload on each payload until one
// ends the call. ping sends a small request buffered and judges it by its status alone. Both
// return an error for an empty key before any request is built.
constexpr std::string_view kProvider = "anthropic";
constexpr int kMaxTokens = 2048;

using llm_detail::PayloadOutcome;

// Payloads that are not JSON objects, or whose type is not handled here, yield go_on, so an
// unfamiliar event is skipped instead of ending the reply. For
// {"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi"}} the token "Hi" is sent.
Result<PayloadOutcome> handle_payload(std::string_view payload, StreamSender& tx) {
  auto parsed = parse_json_strict(payload);
  if (!parsed || !parsed->is_object()) return PayloadOutcome::go_on;
  const Json& event = *parsed;
  const auto type = event.find("type");
  if (type == event.end() || !type->is_string()) return PayloadOutcome::go_on;
  const std::string& kind = type->get_ref<const std::string&>();
  if (kind == "message_stop") return PayloadOutcome::done;
  if (kind == "error") {
    // An error event inside a 2xx reply (an overloaded service, say) ends the call with its message.
    return fail(AppError::provider_api(
        std::string(kProvider), llm_detail::error_member_message(event).value_or(to_json_text(event))));
  }
  if (kind != "content_block_delta") return PayloadOutcome::go_on;
  const auto delta = event.find("delta");
  if (delta == event.end() || !delta->is_object()) return PayloadOutcome::go_on;
  const auto delta_type = delta->find("type");
  if (delta_type == delta->end() || !delta_type->is_string() || *delta_type != "text_delta") {
    return PayloadOutcome::go_on;
  }
  const auto text = delta->find("text");
  if (text == delta->end() || !text->is_string()) return PayloadOutcome::go_on;
  return llm_detail::send_token(tx, text->get<std::string>());
}

}  // namespace

AnthropicProvider::AnthropicProvider(std::string base_url, std::string chat_model, std::string api_key,
                                     HttpClient client)
    : client_(client),
      base_url_(std::move(base_url)),
      chat_model_(std::move(chat_model)),
      api_key_(std::move(api_key)) {}

// Overwrites the provider's own key; the copies that request_for puts into a request are wiped
// separately by SecretRequest.
AnthropicProvider::~AnthropicProvider() {
  secure_wipe(api_key_);
}

HttpRequest AnthropicProvider::request_for(std::string body) const {
  HttpRequest request;
  request.method = "POST";
  request.url = join_url(base_url_, "/messages");
  request.headers.push_back({"x-api-key", api_key_});
  // This second copy of the key tells the HTTP layer what to redact from error texts.
  request.secrets.push_back(api_key_);
  request.headers.push_back({"anthropic-version", "2023-06-01"});
  request.headers.push_back({"content-type", "application/json"});
  request.body = std::move(body);
  return request;
}

Status AnthropicProvider::chat_stream(std::vector<ChatMessage> messages, CancelTokenPtr cancel,
                                      StreamSender tx) {
  if (api_key_.empty()) return fail(AppError::missing_api_key(std::string(kProvider)));
  std::optional<std::string> system;
  Json kept = Json::array();
  for (const ChatMessage& message : messages) {
    if (message.role == "user" || message.role == "assistant") {
      kept.push_back(chat_message_to_json(message));
    } else if (message.role == "system") {
      // The API takes system text as a top-level field, not as a message role, so these messages
      // leave the list. "A" and then "B" become "A", a blank line, "B", wherever they stood in the
      // conversation.
      system = system ? *system + "\n\n" + message.content : message.content;
    }
  }
  Json body = Json::object();
  body["model"] = chat_model_;
  body["max_tokens"] = kMaxTokens;
  body["system"] = system ? Json(*system) : Json(nullptr);
  body["messages"] = std::move(kept);
  body["stream"] = true;

  // Owns the request for the whole call, so that each return below wipes the key copies.
  llm_detail::SecretRequest req;
  req.request = request_for(to_json_text(body));
  auto stream = llm_detail::open_chat_stream(client_, req.request, kProvider, cancel, tx);
  if (!stream) return fail(stream.error());
  return llm_detail::read_event_stream(**stream, kProvider, tx,
                                       [&](std::string_view payload) { return handle_payload(payload, tx); });
}

Status AnthropicProvider::ping() {
  if (api_key_.empty()) return fail(AppError::missing_api_key(std::string(kProvider)));
  Json body = Json::object();
  body["model"] = chat_model_;
  body["max_tokens"] = 1;
  body["messages"] = Json::array({Json::object({{"role", "user"}, {"content", "ping"}})});

  llm_detail::SecretRequest req;
  req.request = request_for(to_json_text(body));
  auto stream = client_.send(req.request, HttpMode::buffered);
  if (!stream) return fail(llm_detail::transport_error(kProvider, stream.error()));
  const int status = (*stream)->status();
  if (!http_success(status)) {
    return fail(AppError::provider_api(std::string(kProvider), "ping status " + http_status_text(status)));
  }
  return {};
}

}  // namespace tovik
