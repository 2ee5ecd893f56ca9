// What the four provider protocols put on the wire, for scripting FakeHttpServer: OpenAI-style SSE chat,
// model list and embeddings; Anthropic SSE chat and model list; Gemini SSE chat, batchEmbedContents and
// model list; Ollama NDJSON chat, embed, tags and version.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/fake_http_server.hpp"

namespace tovik::fake {

// OpenAI style. One event per token ("data: {chunk}\n\n"); the last one carries finish_reason "stop",
// then "data: [DONE]".
std::vector<std::string> openai_chat_events(const std::vector<std::string>& tokens);
std::string openai_chat_event(const std::string& content);  // one delta event, no finish_reason
std::string openai_models(const std::vector<std::string>& ids);
std::string openai_embeddings(const std::vector<std::vector<float>>& vectors);

// Anthropic: message_start, content_block_start, one content_block_delta per token, content_block_stop,
// message_delta, message_stop.
std::vector<std::string> anthropic_chat_events(const std::vector<std::string>& tokens);
std::string anthropic_models(const std::vector<std::string>& ids);

// Gemini: one event per token with one candidate of one part.
std::vector<std::string> gemini_chat_events(const std::vector<std::string>& tokens);
std::string gemini_embeddings(const std::vector<std::vector<float>>& vectors);
// Each model: its full name ("models/...") and its generation methods.
std::string gemini_models(const std::vector<std::pair<std::string, std::vector<std::string>>>& models);

// Ollama: one line per token, then a line with "done" true.
std::vector<std::string> ollama_chat_lines(const std::vector<std::string>& tokens);
std::string ollama_embeddings(const std::vector<std::vector<float>>& vectors);
std::string ollama_tags(const std::vector<std::string>& names);
std::string ollama_version();

// A 200 reply streaming `pieces` as server-sent events or NDJSON.
FakeReply sse_reply(const std::vector<std::string>& pieces);
FakeReply ndjson_reply(const std::vector<std::string>& pieces);

// Concatenation of the pieces.
std::string joined(const std::vector<std::string>& pieces);

}  // namespace tovik::fake
