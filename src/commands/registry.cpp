#include "commands/registry.hpp"

#include <cassert>

namespace tovik {

void CommandRegistry::add(std::string_view name, CommandHandler handler) {
  auto spec = find_command_spec(name);
  assert(spec && "every registered command must be in the command table");
  if (!spec) return;
  commands_.insert_or_assign(std::string(name), RegisteredCommand{*spec, std::move(handler)});
}

const RegisteredCommand* CommandRegistry::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

}  // namespace tovik
