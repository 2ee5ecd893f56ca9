// The provider test and the local model list.
#include "llm/provider_check.hpp"

#include <chrono>

#include "llm/factory.hpp"
#include "llm/http_clients.hpp"
#include "llm/ollama.hpp"

namespace tovik {

namespace {

// Folds building and calling into one Status, so the caller times and reports both alike. The back
// end lives only for this one test.
Status run_test(const Settings& settings, SecretStore& secrets, std::string_view provider,
                std::string_view mode) {
  if (mode == "embed") {
    auto embedder = build_embed_provider(settings, secrets, provider);
    if (!embedder) return fail(embedder.error());
    // Only success or failure matters here; the returned vectors are dropped without a look at
    // their dimension.
    auto vectors = (*embedder)->embed({"dimension probe"});
    if (!vectors) return fail(vectors.error());
    return {};
  }
  auto chat = build_chat_provider(settings, secrets, provider);
  if (!chat) return fail(chat.error());
  return (*chat)->ping();
}

}  // namespace

Json provider_test_result_to_json(const ProviderTestResult& result) {
  Json out = Json::object();
  out["ok"] = result.ok;
  out["latency_ms"] = result.latency_ms;
  out["error"] = result.error ? Json(*result.error) : Json(nullptr);
  return out;
}

ProviderTestResult test_provider(const Settings& settings, SecretStore& secrets, std::string_view provider,
                                 std::string_view mode) {
  // A steady clock keeps the latency from jumping or going negative when the system time is
  // adjusted during the call.
  const auto start = std::chrono::steady_clock::now();
  const Status outcome = run_test(settings, secrets, provider, mode);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ProviderTestResult result;
  result.ok = outcome.has_value();
  // The cast cuts off fractions: 1.9 ms is reported as 1, and a failure within the first
  // millisecond as 0.
  result.latency_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  // Set only on failure, so `ok` and `error` cannot contradict each other.
  if (!outcome) result.error = app_error_fmt(outcome.error());
  return result;
}

Result<std::vector<std::string>> list_ollama_models(const OllamaConfig& config) {
  // Built anew for each call from the given config, so changed settings take effect at once and no
  // state is left behind.
  const OllamaProvider ollama(config.base_url, config.embed_model, config.chat_model, ollama_http_client());
  return ollama.ollama_list_models();
}

}  // namespace tovik
