/*
 * Keeps each command's handler together with its command-table entry, keyed by name, and looks
 * them up for dispatch.
 */
#include "commands/registry.hpp"

#include <cassert>

namespace tovik {

void CommandRegistry::add(std::string_view name, CommandHandler handler) {
  auto entry = find_command_spec(name);
  assert(entry && "every registered command must be in the command table");
  // With NDEBUG the assert is gone, and an unknown name is then dropped.
  if (!entry) return;
  commands_.insert_or_assign(std::string(name), RegisteredCommand{*entry, std::move(handler)});
}

const RegisteredCommand* CommandRegistry::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

}  // namespace tovik
