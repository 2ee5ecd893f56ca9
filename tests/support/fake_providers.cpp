// Wire bodies of the provider protocols, written the way the real services write them.
#include "support/fake_providers.hpp"

#include <nlohmann/json.hpp>

namespace tovik::fake {

namespace {

using nlohmann::ordered_json;

// Values are dumped compactly, so line breaks inside a string are escaped and the blank line at
// the end is the only one in the event. dump() throws on strings that are not valid UTF-8, so a
// token must hold whole characters. ordered_json keeps the keys in the order they are written
// here.
std::string event(const ordered_json& value) {
  return "data: " + value.dump() + "\n\n";
}

// The name line ends in a single newline, which keeps it in the same event as the data line that
// event() adds; a blank line between them would split the two.
std::string named_event(const std::string& name, const ordered_json& value) {
  return "event: " + name + "\n" + event(value);
}

// Starting from array() makes an empty input come out as [] and not null.
ordered_json vectors_json(const std::vector<std::vector<float>>& vectors) {
  ordered_json out = ordered_json::array();
  for (const auto& v : vectors) out.push_back(v);
  return out;
}

}  // namespace

std::string openai_chat_event(const std::string& content) {
  // In these brace lists, a list made only of string-and-value pairs becomes an object. The extra
  // brace layer around the choice is what turns "choices" into an array with one object in it.
  return event(
      {{"id", "chatcmpl-1"},
       {"object", "chat.completion.chunk"},
       {"choices", {{{"index", 0}, {"delta", {{"content", content}}}, {"finish_reason", nullptr}}}}});
}

std::vector<std::string> openai_chat_events(const std::vector<std::string>& tokens) {
  std::vector<std::string> out;
  // The opening chunk carries a role but no content, so a reader has to accept a delta without
  // text. Two tokens give five pieces: role, two deltas, stop, [DONE].
  out.push_back(
      event({{"id", "chatcmpl-1"},
             {"choices", {{{"index", 0}, {"delta", {{"role", "assistant"}}}, {"finish_reason", nullptr}}}}}));
  for (const std::string& token : tokens) out.push_back(openai_chat_event(token));
  out.push_back(
      event({{"id", "chatcmpl-1"},
             {"choices", {{{"index", 0}, {"delta", ordered_json::object()}, {"finish_reason", "stop"}}}}}));
  // The end marker is not JSON, so it is written out by hand; event() would dump it as a string
  // and put quotes around it.
  out.push_back("data: [DONE]\n\n");
  return out;
}

std::string openai_models(const std::vector<std::string>& ids) {
  ordered_json data = ordered_json::array();
  for (const std::string& id : ids) data.push_back({{"id", id}, {"object", "model"}, {"owned_by", "system"}});
  return ordered_json{{"object", "list"}, {"data", data}}.dump();
}

std::string openai_embeddings(const std::vector<std::vector<float>>& vectors) {
  ordered_json data = ordered_json::array();
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    // The index repeats the position in `vectors`, so a reader can match each vector to its input
    // by number as well as by order.
    data.push_back({{"object", "embedding"}, {"index", i}, {"embedding", vectors[i]}});
  }
  return ordered_json{{"object", "list"}, {"data", data}, {"model", "m"}}.dump();
}

// Five fixed events surround the deltas, so n tokens give n + 5 pieces, and no tokens still give a
// complete message. Each event's name is written twice, as the SSE event name and as "type" in the
// data; change both together.
std::vector<std::string> anthropic_chat_events(const std::vector<std::string>& tokens) {
  std::vector<std::string> out;
  out.push_back(named_event(
      "message_start", {{"type", "message_start"}, {"message", {{"id", "msg_1"}, {"role", "assistant"}}}}));
  out.push_back(named_event(
      "content_block_start",
      {{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}}));
  for (const std::string& token : tokens) {
    // Index 0 refers to the block opened above, whose own text is empty, so the deltas alone make
    // up the reply.
    out.push_back(named_event("content_block_delta", {{"type", "content_block_delta"},
                                                      {"index", 0},
                                                      {"delta", {{"type", "text_delta"}, {"text", token}}}}));
  }
  out.push_back(named_event("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}}));
  out.push_back(
      named_event("message_delta", {{"type", "message_delta"}, {"delta", {{"stop_reason", "end_turn"}}}}));
  out.push_back(named_event("message_stop", {{"type", "message_stop"}}));
  return out;
}

std::string anthropic_models(const std::vector<std::string>& ids) {
  ordered_json data = ordered_json::array();
  for (const std::string& id : ids) data.push_back({{"type", "model"}, {"id", id}, {"display_name", id}});
  // has_more is false, so the list reads as a single, complete page.
  return ordered_json{{"data", data}, {"has_more", false}}.dump();
}

std::vector<std::string> gemini_chat_events(const std::vector<std::string>& tokens) {
  std::vector<std::string> out;
  for (const std::string& token : tokens) {
    out.push_back(
        event({{"candidates",
                {{{"content", {{"parts", {{{"text", token}}}}, {"role", "model"}}}, {"index", 0}}}}}));
  }
  // The closing event has usage numbers and no "candidates" key, so a reader must check for the
  // key before indexing it. Nothing else marks the end: with no tokens this is the only event.
  out.push_back(event({{"usageMetadata", {{"promptTokenCount", 3}}}}));
  return out;
}

std::string gemini_embeddings(const std::vector<std::vector<float>>& vectors) {
  ordered_json list = ordered_json::array();
  // Entries carry no index; their order alone ties them to the inputs.
  for (const auto& v : vectors) list.push_back({{"values", v}});
  return ordered_json{{"embeddings", list}}.dump();
}

std::string gemini_models(const std::vector<std::pair<std::string, std::vector<std::string>>>& models) {
  ordered_json list = ordered_json::array();
  for (const auto& [name, methods] : models)
    list.push_back({{"name", name}, {"supported_generation_methods", methods}});
  return ordered_json{{"models", list}}.dump();
}

std::vector<std::string> ollama_chat_lines(const std::vector<std::string>& tokens) {
  std::vector<std::string> out;
  for (const std::string& token : tokens) {
    // dump() escapes line breaks inside the token, so the newline added here is the only one and
    // each object stays on one line.
    out.push_back(ordered_json{{"model", "m"},
                               {"message", {{"role", "assistant"}, {"content", token}}},
                               {"done", false}}
                      .dump() +
                  "\n");
  }
  // The final line repeats the message shape with empty content, so a reader that appends the
  // content of each line adds nothing here.
  out.push_back(
      ordered_json{{"model", "m"}, {"message", {{"role", "assistant"}, {"content", ""}}}, {"done", true}}
          .dump() +
      "\n");
  return out;
}

std::string ollama_embeddings(const std::vector<std::vector<float>>& vectors) {
  return ordered_json{{"model", "m"}, {"embeddings", vectors_json(vectors)}}.dump();
}

std::string ollama_tags(const std::vector<std::string>& names) {
  ordered_json list = ordered_json::array();
  for (const std::string& name : names) list.push_back({{"name", name}, {"model", name}, {"size", 1}});
  return ordered_json{{"models", list}}.dump();
}

std::string ollama_version() {
  return R"({"version":"0.5.7"})";
}

// The pieces are passed on as they are, with no framing added, so each must already end in its
// blank line, as the event builders above leave them.
FakeReply sse_reply(const std::vector<std::string>& pieces) {
  return FakeReply::stream("text/event-stream", pieces);
}

FakeReply ndjson_reply(const std::vector<std::string>& pieces) {
  return FakeReply::stream("application/x-ndjson", pieces);
}

// No separator is added, because the pieces built here carry their own line endings.
std::string joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& piece : pieces) out += piece;
  return out;
}

}  // namespace tovik::fake
