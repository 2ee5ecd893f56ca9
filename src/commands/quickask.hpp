// The quick-ask commands: show_quick_ask and update_quick_ask_hotkey.
#pragma once

#include <string>

#include "commands/registry.hpp"

namespace tovik {

struct UpdateHotkeyArgs {
  std::string hotkey;
};
std::expected<void, std::string> read_args(const Json& value, UpdateHotkeyArgs& out);

void register_quickask_commands(CommandRegistry& registry);

}  // namespace tovik
