// Model listing: asks one provider which models it offers, each with a chat flag and an embedding flag.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/http.hpp"
#include "core/json.hpp"
#include "llm/http_clients.hpp"
#include "platform/secret_store.hpp"
#include "settings/record.hpp"

namespace tovik {

struct ModelInfo {
  std::string id;
  bool supports_chat = false;
  bool supports_embed = false;
  bool operator==(const ModelInfo&) const = default;
};

// {"id", "supports_chat", "supports_embed"}, in that order.
Json model_info_to_json(const ModelInfo& info);

// The HTTP clients a listing uses; tests give shorter limits.
struct ListingClients {
  HttpClient listing = listing_http_client();
  HttpClient ollama = ollama_http_client();
};

// GET {base}/models of an OpenAI-style provider; the Authorization header only when `api_key` is not
// empty. Errors name `provider`: provider_api (transport, "list models {status}: {body}"), kind http for
// an unreadable reply.
Result<std::vector<ModelInfo>> list_openai_style_models(std::string_view provider, std::string_view base_url,
                                                        std::string_view api_key, const HttpClient& client);

// The models of the named provider, in the provider's order, nothing filtered. Errors:
// provider_not_configured (an unknown name; "openai_compat" without a base URL), missing_api_key
// ("openai", "anthropic" and "gemini" without a key), and the errors of the request.
Result<std::vector<ModelInfo>> list_provider_models(const Settings& settings, SecretStore& secrets,
                                                    std::string_view provider,
                                                    const ListingClients& clients = {});

// Flags from an identifier: "embed" anywhere in it (letter case ignored) means embeddings only,
// otherwise chat only.
ModelInfo model_info_by_name(std::string id);

}  // namespace tovik
