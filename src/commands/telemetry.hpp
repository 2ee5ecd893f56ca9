// The telemetry command group: list, count and clear the local usage log.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "commands/registry.hpp"
#include "core/json.hpp"

namespace tovik {
namespace commands::telemetry {

// Arguments of list_telemetry_events. `limit` absent means 200; null or a non-integer is refused.
struct ListArgs {
  std::uint64_t limit = 200;
};
std::expected<void, std::string> read_args(const Json& value, ListArgs& out);

}  // namespace commands::telemetry

// list_telemetry_events, telemetry_summary, clear_telemetry.
void register_telemetry_commands(CommandRegistry& registry);

}  // namespace tovik
