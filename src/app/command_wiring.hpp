// The one place that lists the command groups: every group's handlers go into one registry here, so the
// window host and the headless host serve the same commands.
#pragma once

#include "commands/registry.hpp"

namespace tovik {

// Adds the handlers of every command group that is built. Call once, before the first dispatch.
void register_all_commands(CommandRegistry& registry);

}  // namespace tovik
