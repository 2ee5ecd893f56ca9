// The watcher commands: start_watching, stop_watching and get_watcher_status of one workspace, each
// answering {workspace_id, watching}.
#pragma once

#include <expected>
#include <string>

#include "commands/registry.hpp"
#include "core/json.hpp"

namespace tovik {
namespace commands::watcher {

struct WatchArgs {
  std::string workspace_id;
};

// An object (other keys ignored) or the positional array [workspace_id].
std::expected<void, std::string> read_args(const Json& value, WatchArgs& out);

}  // namespace commands::watcher

// Adds start_watching, stop_watching and get_watcher_status.
void register_watcher_commands(CommandRegistry& registry);

}  // namespace tovik
