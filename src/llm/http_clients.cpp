// Time limits of the provider clients.
#include "llm/http_clients.hpp"

namespace tovik {

// Builds HTTP clients that use one limit for connecting, idling and the whole request; the named
// functions differ only in the limit they pass, and each call returns a new client.
HttpClient http_client_with_limit(std::chrono::milliseconds limit) {
  return HttpClient(
      HttpLimits{.connect = limit, .idle = limit, .total = limit, .max_body_bytes = kMaxReplyBytes});
}

HttpClient provider_http_client() {
  return http_client_with_limit(kProviderTimeLimit);
}
HttpClient ollama_http_client() {
  return http_client_with_limit(kOllamaTimeLimit);
}
HttpClient listing_http_client() {
  return http_client_with_limit(kListingTimeLimit);
}

}  // namespace tovik
