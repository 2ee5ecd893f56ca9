// Trying a provider before relying on it: one cheap call through a freshly built back end, with its
// outcome and time as an ordinary result; and the local Ollama server's model names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "platform/secret_store.hpp"
#include "settings/record.hpp"

namespace tovik {

struct ProviderTestResult {
  bool ok = false;
  std::uint64_t latency_ms = 0;      // whole milliseconds from before building to the end of the call
  std::optional<std::string> error;  // the failure's display text; nothing when ok
};

// {"ok", "latency_ms", "error"}: "error" is always present, null on success.
Json provider_test_result_to_json(const ProviderTestResult& result);

// Mode "embed" (exactly) embeds the one text "dimension probe"; every other mode pings the chat back end.
// Every failure, building included, is reported inside the result.
ProviderTestResult test_provider(const Settings& settings, SecretStore& secrets, std::string_view provider,
                                 std::string_view mode);

// The models installed on the configured Ollama server (600-second limit). Errors as
// OllamaProvider::ollama_list_models.
Result<std::vector<std::string>> list_ollama_models(const OllamaConfig& config);

}  // namespace tovik
