// The probe's JSON forms and its summary over the preference lists.
#include "onboarding/report.hpp"

#include <algorithm>

namespace tovik {
namespace {

// Keeps the member in the output as null when there is no value; an empty string stays a string
// and is not turned into null.
Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// A name without an entry in the report counts as unreachable, so the preference lists may name
// providers that were not probed.
bool is_reachable(const EnvironmentReport& report, std::string_view name) {
  return std::any_of(report.providers.begin(), report.providers.end(),
                     [name](const ProviderProbe& probe) { return probe.id == name && probe.reachable; });
}

template <std::size_t N>
std::optional<std::string> first_reachable(const EnvironmentReport& report,
                                           const std::array<std::string_view, N>& preference) {
  // The preference list sets the order, not the report: with preference a, b and a report listing
  // b then a, both reachable, the result is a.
  for (std::string_view name : preference) {
    if (is_reachable(report, name)) return std::string(name);
  }
  return std::nullopt;
}

}  // namespace

Json provider_probe_to_json(const ProviderProbe& probe) {
  Json out = Json::object();
  out["id"] = probe.id;
  out["configured"] = probe.configured;
  out["key_present"] = probe.key_present;
  out["reachable"] = probe.reachable;
  out["error"] = optional_text(probe.error);
  return out;
}

Json environment_report_to_json(const EnvironmentReport& report) {
  Json providers = Json::object();
  // Keyed by id, so two entries with the same id would leave only the later one in the output.
  for (const ProviderProbe& probe : report.providers) providers[probe.id] = provider_probe_to_json(probe);
  Json out = Json::object();
  out["providers"] = std::move(providers);
  out["any_chat_ready"] = report.any_chat_ready;
  out["any_embed_ready"] = report.any_embed_ready;
  out["recommended_chat"] = optional_text(report.recommended_chat);
  out["recommended_embed"] = optional_text(report.recommended_embed);
  return out;
}

// Call this once every probe has been added. It derives all four fields from the entries alone, so
// calling it again after a change simply recomputes them.
void summarise_report(EnvironmentReport& report) {
  report.any_chat_ready = std::any_of(report.providers.begin(), report.providers.end(),
                                      [](const ProviderProbe& probe) { return probe.reachable; });
  // Goes by the same `reachable` flag as chat, narrowed to the names in embed_capable; no
  // embedding is requested to find out.
  report.any_embed_ready = std::any_of(embed_capable.begin(), embed_capable.end(),
                                       [&](std::string_view name) { return is_reachable(report, name); });
  report.recommended_chat = first_reachable(report, chat_preference);
  report.recommended_embed = first_reachable(report, embed_preference);
}

}  // namespace tovik
