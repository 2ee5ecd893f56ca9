// Provider selection by name, key reading and construction.
#include "llm/factory.hpp"

#include <array>

#include "llm/anthropic.hpp"
#include "llm/branded_compat.hpp"
#include "llm/gemini.hpp"
#include "llm/http_clients.hpp"
#include "llm/ollama.hpp"
#include "llm/openai.hpp"
#include "llm/openai_compat.hpp"
#include "settings/keyring_store.hpp"

namespace tovik {

namespace {

// Turns a provider name into a provider object, testing the names from the least demanding to the
// strictest. Ollama comes first and needs no key. The custom endpoint follows, with an optional
// key but required settings. Any other name must be a known one before the key store is read, and
// a failed key read ends the call. Both builders share the make_ helpers, which return concrete
// types so that one object can serve as a chat or as an embedding provider. This list is consulted
// by both: it admits a name for chat and refuses it for embeddings.
constexpr std::array<std::string_view, 5> kChatOnlyBranded = {"cohere", "deepseek", "xai", "groq",
                                                              "openrouter"};

// An exact, case-sensitive comparison, so "Groq" does not match "groq".
bool is_chat_only_branded(std::string_view name) {
  for (std::string_view known : kChatOnlyBranded) {
    if (name == known) return true;
  }
  return false;
}

// The base URL and chat model of a two-field branded record.
template <typename Config>
std::pair<std::string, std::string> branded_fields(const Config& config) {
  return {config.base_url, config.chat_model};
}

// The name must already have passed is_chat_only_branded: the last return takes whatever is left
// as "openrouter". A name added to kChatOnlyBranded without a branch here would silently get the
// openrouter URL and model.
std::pair<std::string, std::string> chat_only_fields(const Providers& p, std::string_view name) {
  if (name == "cohere") return branded_fields(p.cohere);
  if (name == "deepseek") return branded_fields(p.deepseek);
  if (name == "xai") return branded_fields(p.xai);
  if (name == "groq") return branded_fields(p.groq);
  return branded_fields(p.openrouter);
}

// The custom endpoint's key is optional: a missing key, or a store that fails, gives the empty key.
std::string optional_key(SecretStore& secrets) {
  auto key = get_api_key(secrets, "openai_compat");
  // Two layers are tested in order: the Result (did the store answer) and then the optional inside
  // it (is there an entry). Only after both does **key name the string that is moved out.
  if (!key || !*key) return {};
  return std::move(**key);
}

// Wraps an OpenAiProvider that is told its key is optional and carries the name "openai_compat".
// The settings are copied, the key is moved.
std::shared_ptr<OpenAiCompatProvider> make_compat(const OpenAiCompatConfig& config, std::string key) {
  return std::make_shared<OpenAiCompatProvider>(std::make_unique<OpenAiProvider>(
      config.base_url, config.embed_model, config.chat_model, std::move(key), provider_http_client(),
      /*key_optional=*/true, "openai_compat"));
}

// The name goes in twice, once for the inner OpenAiProvider and once for the wrapper, each as its
// own string, because the view belongs to the caller. Unlike make_compat, the key is not optional
// here.
std::shared_ptr<BrandedCompatProvider> make_branded(std::string_view name, std::string base_url,
                                                    std::string embed_model, std::string chat_model,
                                                    std::string key) {
  return std::make_shared<BrandedCompatProvider>(
      std::make_unique<OpenAiProvider>(std::move(base_url), std::move(embed_model), std::move(chat_model),
                                       std::move(key), provider_http_client(), /*key_optional=*/false,
                                       std::string(name)),
      std::string(name));
}

std::shared_ptr<OllamaProvider> make_ollama(const OllamaConfig& config) {
  return std::make_shared<OllamaProvider>(config.base_url, config.embed_model, config.chat_model,
                                          ollama_http_client());
}

std::shared_ptr<OpenAiProvider> make_openai(const OpenAiConfig& config, std::string key) {
  return std::make_shared<OpenAiProvider>(config.base_url, config.embed_model, config.chat_model,
                                          std::move(key), provider_http_client());
}

std::shared_ptr<GeminiProvider> make_gemini(const GeminiConfig& config, std::string key) {
  return std::make_shared<GeminiProvider>(config.base_url, config.embed_model, config.chat_model,
                                          std::move(key), provider_http_client());
}

// Mistral has an embedding model in its settings, so it is absent from kChatOnlyBranded and has
// its own branch in both builders.
std::shared_ptr<BrandedCompatProvider> make_mistral(const MistralConfig& config, std::string key) {
  return make_branded("mistral", config.base_url, config.embed_model, config.chat_model, std::move(key));
}

}  // namespace

Result<std::shared_ptr<ChatProvider>> build_chat_provider(const Settings& settings, SecretStore& secrets,
                                                          std::string_view provider) {
  const Providers& p = settings.providers;
  if (provider == "ollama") return make_ollama(p.ollama);
  if (provider == "openai_compat") {
    std::string key = optional_key(secrets);
    // Only the fields that chat needs are checked. An empty embed_model is accepted here, just as
    // build_embed_provider accepts an empty chat_model.
    if (p.openai_compat.base_url.empty() || p.openai_compat.chat_model.empty()) {
      return fail(AppError::provider_not_configured("openai_compat"));
    }
    return make_compat(p.openai_compat, std::move(key));
  }
  // Unknown names are turned away before the key store is touched, so a misspelt name reports
  // provider_not_configured and not a missing key.
  const bool known = provider == "openai" || provider == "anthropic" || provider == "gemini" ||
                     provider == "mistral" || is_chat_only_branded(provider);
  if (!known) return fail(AppError::provider_not_configured(std::string(provider)));

  auto key = read_api_key(secrets, provider);
  if (!key) return fail(key.error());
  if (provider == "openai") return make_openai(p.openai, std::move(*key));
  if (provider == "anthropic") {
    return std::make_shared<AnthropicProvider>(p.anthropic.base_url, p.anthropic.chat_model, std::move(*key),
                                               provider_http_client());
  }
  if (provider == "gemini") return make_gemini(p.gemini, std::move(*key));
  if (provider == "mistral") return make_mistral(p.mistral, std::move(*key));
  // Only the names in kChatOnlyBranded are left at this point, which is what chat_only_fields
  // relies on.
  auto [base_url, chat_model] = chat_only_fields(p, provider);
  // The embedding model is left empty, since these records have none and build_embed_provider
  // refuses their names.
  return make_branded(provider, std::move(base_url), std::string(), std::move(chat_model), std::move(*key));
}

Result<std::shared_ptr<EmbedProvider>> build_embed_provider(const Settings& settings, SecretStore& secrets,
                                                            std::string_view provider) {
  const Providers& p = settings.providers;
  if (provider == "ollama") return make_ollama(p.ollama);
  if (provider == "openai_compat") {
    std::string key = optional_key(secrets);
    if (p.openai_compat.base_url.empty() || p.openai_compat.embed_model.empty()) {
      return fail(AppError::provider_not_configured("openai_compat"));
    }
    return make_compat(p.openai_compat, std::move(key));
  }
  // These names are valid for chat, so they get their own message here, ahead of the plain
  // unknown-name error below.
  if (provider == "anthropic" || is_chat_only_branded(provider)) {
    return fail(AppError::provider_not_configured(
        std::string(provider) + " does not provide embeddings \u2014 choose another embed provider"));
  }
  if (provider != "openai" && provider != "gemini" && provider != "mistral") {
    return fail(AppError::provider_not_configured(std::string(provider)));
  }
  auto key = read_api_key(secrets, provider);
  if (!key) return fail(key.error());
  if (provider == "openai") return make_openai(p.openai, std::move(*key));
  if (provider == "gemini") return make_gemini(p.gemini, std::move(*key));
  // The check above leaves "mistral" as the only remaining name. A provider added to that check
  // needs its own branch before this line, or it would be built as Mistral.
  return make_mistral(p.mistral, std::move(*key));
}

}  // namespace tovik
