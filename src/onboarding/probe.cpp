// The probe. The custom OpenAI-compatible endpoint needs no key (a local server takes none), so once its
// base URL is set it is built and pinged whether or not a key is stored.
#include "onboarding/probe.hpp"

#include "llm/factory.hpp"
#include "settings/keyring_store.hpp"

namespace tovik {
namespace {

ProviderProbe probe_one(const Settings& settings, SecretStore& secrets, std::string_view name) {
  ProviderProbe probe;
  probe.id = std::string(name);
  const bool key_optional = name == "openai_compat";
  if (name == "ollama") {
    probe.key_present = true;  // the local server takes no key; the store is not consulted
    probe.configured = true;
  } else {
    probe.key_present = has_api_key_stored(secrets, name);
    probe.configured = !key_optional || !settings.providers.openai_compat.base_url.empty();
  }
  if (!probe.configured) {
    probe.error = "not configured";
    return probe;
  }
  if (!probe.key_present && !key_optional) {
    probe.error = "api key not set";
    return probe;
  }
  auto provider = build_chat_provider(settings, secrets, name);
  if (!provider) {
    probe.error = app_error_fmt(provider.error());
    return probe;
  }
  if (auto pinged = (*provider)->ping(); !pinged) {
    probe.error = app_error_fmt(pinged.error());
    return probe;
  }
  probe.reachable = true;
  return probe;
}

}  // namespace

EnvironmentReport probe_environment(const Settings& settings, SecretStore& secrets) {
  EnvironmentReport report;
  for (std::string_view name : probe_order) report.providers.push_back(probe_one(settings, secrets, name));
  summarise_report(report);
  return report;
}

}  // namespace tovik
