// The names of every command the front end may call and where each takes its argument from.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace tovik {

enum class ArgKey {
  args,  // the argument record under "args"
  id,    // a bare id string under "id"
  none,  // nothing is read from the payload
};

struct CommandSpec {
  std::string_view name;
  ArgKey key;
};

// All 59 commands, grouped by module.
std::span<const CommandSpec> command_table();
std::optional<CommandSpec> find_command_spec(std::string_view name);
std::string_view arg_key_name(ArgKey key);

}  // namespace tovik
