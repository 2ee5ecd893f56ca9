// Each call becomes one task on the pool: read the argument under the command's key, run the handler,
// turn the outcome into the reply. Nothing a handler does, a stray exception included, escapes the task.
#include "app/dispatch.hpp"

#include <exception>
#include <utility>

#include "core/error.hpp"
#include "core/log.hpp"

namespace tovik {
namespace {

constexpr std::string_view kLogTarget = "tovik_lib::dispatch";

// The outcome of one call as (ok, value).
std::pair<bool, Json> run_command(const RegisteredCommand& command, CommandContext context,
                                  const Json& payload) {
  const std::string_view name = command.entry.name;
  static const Json kNoArg;   // null, for commands that take nothing
  const Json* arg = &kNoArg;  // not copied: an export's argument holds its whole content
  if (command.entry.key != ArgKey::none) {
    const std::string_view key = arg_key_name(command.entry.key);
    const Json* member = nullptr;
    if (payload.is_object()) {
      if (auto it = payload.find(key); it != payload.end()) member = &*it;
    }
    if (!member) {
      const std::string reason = "command " + std::string(name) + " missing required key " + std::string(key);
      return {false, Json(invalid_args_text(key, name, reason))};
    }
    arg = member;
  }
  CommandReply reply = command.handler(context, *arg);
  if (reply) return {true, std::move(*reply)};
  CommandFailure& failure = reply.error();
  if (auto* app_error = std::get_if<AppError>(&failure)) return {false, app_error_to_json(*app_error)};
  const auto& arg_error = std::get<ArgError>(failure);
  return {false, Json(invalid_args_text(arg_key_name(command.entry.key), name, arg_error.message))};
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

Dispatcher::Dispatcher(const CommandRegistry& registry, CommandContext context, ThreadPool& pool)
    : registry_(registry), context_(context), pool_(pool) {}

bool Dispatcher::dispatch_command(std::string name, Json payload, ReplyFn reply) {
  const RegisteredCommand* command = registry_.find(name);
  if (!command) return false;
  pool_.submit(
      [command, context = context_, payload = std::move(payload), reply = std::move(reply)]() mutable {
        std::pair<bool, Json> outcome;
        try {
          outcome = run_command(*command, context, payload);
        } catch (const std::exception& e) {
          // A handler that throws is a bug; the call still gets its one answer.
          log_warn(kLogTarget, "command threw",
                   {{"command", std::string(command->entry.name)}, {"error", e.what()}});
          outcome = {false, app_error_to_json(AppError::other(e.what()))};
        } catch (...) {
          log_warn(kLogTarget, "command threw", {{"command", std::string(command->entry.name)}});
          outcome = {false, app_error_to_json(AppError::other("command failed unexpectedly"))};
        }
        reply(outcome.first, std::move(outcome.second));
      });
  return true;
}

void dispatch_or_reject(Dispatcher& dispatcher, std::string name, Json payload, ReplyFn reply) {
  // The reply is moved only when the call is accepted, so it is still ours when the name is unknown.
  ReplyFn fallback = reply;
  std::string shown = name;
  if (!dispatcher.dispatch_command(std::move(name), std::move(payload), std::move(reply))) {
    fallback(false, Json(command_not_found_text(shown)));
  }
}

}  // namespace tovik
