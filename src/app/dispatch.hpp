// Command dispatch: finds a command by its exact name, runs it on the command pool and answers the call
// once, with the result, the error object {kind, message}, or a plain string for argument failures.
#pragma once

#include <functional>
#include <string>

#include "commands/registry.hpp"
#include "core/json.hpp"
#include "core/pool.hpp"

namespace tovik {

// Answers one call: ok with the result value, or not ok with the failure value (an {kind, message}
// object or a plain string). Called exactly once per dispatched call, from a pool thread.
using ReplyFn = std::function<void(bool ok, Json value)>;

// Thread-safe: dispatch_command may be called from any thread. The registry, the context's state and
// services, and the pool must outlive the dispatcher and every call in flight.
class Dispatcher {
 public:
  Dispatcher(const CommandRegistry& registry, CommandContext context, ThreadPool& pool);

  // True when `name` is a registered command and its task was started on the pool; false (the call
  // dropped, `reply` not called) for any other name. Never runs the command on the calling thread.
  bool dispatch_command(std::string name, Json payload, ReplyFn reply);

 private:
  const CommandRegistry& registry_;
  CommandContext context_;
  ThreadPool& pool_;
};

// dispatch_command, answering an unknown name with "Command {} not found" on the calling thread.
void dispatch_or_reject(Dispatcher& dispatcher, std::string name, Json payload, ReplyFn reply);

// The plain-string texts of failed calls, as the page receives them.
std::string command_not_found_text(std::string_view name);
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

}  // namespace tovik
