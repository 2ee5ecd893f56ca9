// Completing onboarding: the chosen providers become the active ones and onboarding is marked done.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "settings/shared_settings.hpp"
#include "telemetry/telemetry.hpp"

namespace tovik {

// Copies the settings, sets the two active providers (as given: the command checks the names) and
// `onboarded`, saves "config.json" in `config_dir`, then swaps the copy in and records "onboarded". Holds
// the settings writer lock from the copy to the replacement, as every settings writer does. Errors: the
// save's (kind io); the shared settings are then unchanged and nothing is recorded.
Status complete_onboarding(SharedSettings& shared, const std::filesystem::path& config_dir,
                           Telemetry& telemetry, std::string_view chat_provider,
                           std::string_view embed_provider);

}  // namespace tovik
