// The environment probe's records (one provider's result and the whole report) with their JSON forms,
// and the fixed provider lists the probe and its recommendations follow.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tovik {

// The order the providers are probed in: all eleven kinds.
inline constexpr std::array<std::string_view, 11> probe_order = {
    "ollama", "openai",   "anthropic", "openai_compat", "gemini",    "mistral",
    "cohere", "deepseek", "xai",       "groq",          "openrouter"};
// The recommended chat provider is the first reachable one of this list.
inline constexpr std::array<std::string_view, 11> chat_preference = {
    "openai", "anthropic", "gemini", "ollama", "mistral",      "openrouter",
    "groq",   "deepseek",  "cohere", "xai",    "openai_compat"};
// The providers that can embed (membership only).
inline constexpr std::array<std::string_view, 5> embed_capable = {"openai", "ollama", "openai_compat",
                                                                  "gemini", "mistral"};
// The recommended embedding provider is the first reachable one of this list.
inline constexpr std::array<std::string_view, 5> embed_preference = {"openai", "ollama", "gemini", "mistral",
                                                                     "openai_compat"};

// One provider's result. A value type.
struct ProviderProbe {
  std::string id;
  bool configured = false;
  bool key_present = false;
  bool reachable = false;
  std::optional<std::string> error;  // why it is not reachable; nothing when it is
};

// The answer of the probe. A value type.
struct EnvironmentReport {
  std::vector<ProviderProbe> providers;  // in probe order
  bool any_chat_ready = false;
  bool any_embed_ready = false;
  std::optional<std::string> recommended_chat;
  std::optional<std::string> recommended_embed;
};

// {"id", "configured", "key_present", "reachable", "error"}, in that order.
Json provider_probe_to_json(const ProviderProbe& probe);
// {"providers": {name: probe, ...}, "any_chat_ready", "any_embed_ready", "recommended_chat",
// "recommended_embed"}, in that order.
Json environment_report_to_json(const EnvironmentReport& report);
// Fills the readiness flags and the recommendations from `providers`.
void summarise_report(EnvironmentReport& report);

}  // namespace tovik
