// The onboarding command group: probing the providers and completing the first-run dialog.
#pragma once

#include <expected>
#include <string>

#include "commands/registry.hpp"
#include "core/json.hpp"

namespace tovik {
namespace commands::onboarding {

struct CompleteOnboardingArgs {
  std::string chat_provider;
  std::string embed_provider;
};
// Both members are required text; other members are ignored.
std::expected<void, std::string> read_args(const Json& value, CompleteOnboardingArgs& out);

}  // namespace commands::onboarding

// probe_environment and complete_onboarding.
void register_onboarding_commands(CommandRegistry& registry);

}  // namespace tovik
