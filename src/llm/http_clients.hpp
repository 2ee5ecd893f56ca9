// The HTTP clients of the provider objects and of model listing, with their time limits.
#pragma once

#include <chrono>
#include <cstddef>

#include "core/http.hpp"

namespace tovik {

inline constexpr std::chrono::seconds kProviderTimeLimit{120};
inline constexpr std::chrono::seconds kOllamaTimeLimit{600};
inline constexpr std::chrono::seconds kListingTimeLimit{30};
// The most a provider's reply body may hold (a streamed chat reply included): a server that never stops
// sending fails its request instead of filling memory. Far above any real reply; a batch of embeddings
// is a few megabytes.
inline constexpr std::size_t kMaxReplyBytes = 64u << 20;

// The same limit bounds connecting, each wait for reply data of a streamed chat, and the whole of every
// other request; every reply body is bounded by kMaxReplyBytes.
HttpClient http_client_with_limit(std::chrono::milliseconds limit);
// OpenAI-style, Anthropic and Gemini providers: 120 seconds.
HttpClient provider_http_client();
// Ollama: 600 seconds.
HttpClient ollama_http_client();
// Model listing: 30 seconds.
HttpClient listing_http_client();

}  // namespace tovik
