// The update command group: checking for a newer version and installing it.
#pragma once

#include "commands/registry.hpp"

namespace tovik {

// check_for_updates and install_update, over the configuration this build was packaged with.
void register_updater_commands(CommandRegistry& registry);

}  // namespace tovik
