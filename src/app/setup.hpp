// Setup: finds and creates the configuration folder, loads the settings, opens the workspace registry,
// starts the usage log and builds the one shared state object.
#pragma once

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <string>

#include "commands/app_state.hpp"
#include "core/error.hpp"
#include "platform/hotkey.hpp"

namespace tovik {

// The environment values setup reads; nullptr means unset.
struct SetupEnv {
  const char* xdg_config_home = nullptr;
  const char* home = nullptr;
  static SetupEnv from_process() { return {std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")}; }
};

// "$XDG_CONFIG_HOME/tovik" (an absolute value only), else "$HOME/.config/tovik"; kind config
// "could not resolve config directory" when neither is usable.
Result<std::filesystem::path> resolve_config_dir(const SetupEnv& env);

// Builds AppState and registers the quick-ask hotkey with `hotkey` (a failure is only logged). The error
// is the text the fatal message shows: an AppError's display text, or the bare system message when
// the configuration folder cannot be created.
std::expected<AppState, std::string> setup_app(const SetupEnv& env, HotkeyGrabber& hotkey);

}  // namespace tovik
