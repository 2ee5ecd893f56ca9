// The factories that turn a settings copy and a provider name into a ready chat or embedding back end.
// Nothing is cached: every call reads the key and builds a fresh object with its own HTTP client.
#pragma once

#include <memory>
#include <string_view>

#include "core/error.hpp"
#include "llm/provider.hpp"
#include "platform/secret_store.hpp"
#include "settings/record.hpp"

namespace tovik {

// Names are matched exactly. Errors: provider_not_configured (an unknown name, the custom endpoint
// without its base URL or chat model), missing_api_key, keyring (the store failed). The settings may be
// dropped when the call returns; `secrets` is only used during the call.
Result<std::shared_ptr<ChatProvider>> build_chat_provider(const Settings& settings, SecretStore& secrets,
                                                          std::string_view provider);
// As build_chat_provider; a provider without embeddings fails with provider_not_configured
// "{name} does not provide embeddings — choose another embed provider" without reading a key.
Result<std::shared_ptr<EmbedProvider>> build_embed_provider(const Settings& settings, SecretStore& secrets,
                                                            std::string_view provider);

}  // namespace tovik
