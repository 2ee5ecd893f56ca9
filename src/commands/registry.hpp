// CommandRegistry: the handlers of the commands that exist, by name. Each command group adds its own
// handlers (register_*_commands); the dispatcher looks them up and runs them.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "commands/app_state.hpp"
#include "commands/command_table.hpp"
#include "core/error.hpp"
#include "core/json.hpp"

namespace tovik {

// What every command receives: the shared state and the platform services. Both outlive the call.
struct CommandContext {
  AppState& state;
  AppServices& services;
};

// An argument record that did not read: the reader's text, answered as the plain "invalid args" string.
struct ArgError {
  std::string message;
};
using CommandFailure = std::variant<AppError, ArgError>;
using CommandReply = std::expected<Json, CommandFailure>;
// `arg` is the payload member under the command's key, or null for commands that take nothing.
using CommandHandler = std::function<CommandReply(CommandContext&, const Json& arg)>;

struct RegisteredCommand {
  CommandSpec entry;
  CommandHandler handler;
};

// Filled once by the wiring before the first call; read-only afterwards (then shareable across threads).
class CommandRegistry {
 public:
  // The name must be one of the command table's; a name registered twice replaces the handler.
  void add(std::string_view name, CommandHandler handler);
  const RegisteredCommand* find(std::string_view name) const;
  const std::map<std::string, RegisteredCommand, std::less<>>& all() const { return commands_; }

 private:
  std::map<std::string, RegisteredCommand, std::less<>> commands_;
};

// Converts a service's result into a reply.
inline CommandReply reply_from(Result<Json> result) {
  if (!result) return std::unexpected(CommandFailure(std::move(result).error()));
  return std::move(*result);
}

// A handler that reads `Args` with `read_args(const Json&, Args&) -> std::expected<void, std::string>`
// (found by argument-dependent lookup) and then calls fn(ctx, args) -> Result<Json>.
template <typename Args, typename Fn>
CommandHandler with_args(Fn fn) {
  return [fn = std::move(fn)](CommandContext& ctx, const Json& arg) -> CommandReply {
    Args args{};
    if (auto read = read_args(arg, args); !read)
      return std::unexpected(CommandFailure(ArgError{read.error()}));
    return reply_from(fn(ctx, std::move(args)));
  };
}

// A handler for a command that takes nothing: fn(ctx) -> Result<Json>.
template <typename Fn>
CommandHandler without_args(Fn fn) {
  return
      [fn = std::move(fn)](CommandContext& ctx, const Json&) -> CommandReply { return reply_from(fn(ctx)); };
}

}  // namespace tovik
