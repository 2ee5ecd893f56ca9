// The telemetry commands work the same whether recording is on or off: they read or remove the file
// under the sink's write lock.
#include "commands/telemetry.hpp"

#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>

#include "core/fs.hpp"
#include "telemetry/telemetry.hpp"

namespace tovik {
namespace commands::telemetry {

std::expected<void, std::string> read_args(const Json& value, ListArgs& out) {
  ArgReader reader(value);
  // Present but null is an error, unlike absent: only a whole number of events can be asked for.
  if (reader.member("limit")) reader.req("limit", out.limit);
  return reader.finish();
}

namespace {

Result<Json> list_telemetry_events(Telemetry& sink, const ListArgs& args) {
  auto events = sink.recent_events(args.limit);
  if (!events) return fail(std::move(events).error());
  Json out = Json::array();
  for (const Event& event : *events) out.push_back(event_to_json(event));
  return out;
}

Result<Json> telemetry_summary(Telemetry& sink) {
  auto events = sink.recent_events(std::numeric_limits<std::uint64_t>::max());
  if (!events) return fail(std::move(events).error());
  Json out = Json::object();
  out["enabled"] = sink.is_enabled();
  out["count"] = static_cast<std::uint64_t>(events->size());
  return out;
}

Result<Json> clear_telemetry(Telemetry& sink) {
  std::lock_guard lock(sink.write_lock());
  std::error_code ec;
  std::filesystem::remove(sink.path(), ec);  // false without an error when the file is missing
  if (ec) return fail(io_error("remove", sink.path(), ec));
  return Json(nullptr);
}

}  // namespace
}  // namespace commands::telemetry

void register_telemetry_commands(CommandRegistry& registry) {
  using commands::telemetry::ListArgs;
  registry.add("list_telemetry_events", with_args<ListArgs>([](CommandContext& ctx, ListArgs args) {
                 return commands::telemetry::list_telemetry_events(*ctx.state.telemetry, args);
               }));
  registry.add("telemetry_summary", without_args([](CommandContext& ctx) {
                 return commands::telemetry::telemetry_summary(*ctx.state.telemetry);
               }));
  registry.add("clear_telemetry", without_args([](CommandContext& ctx) {
                 return commands::telemetry::clear_telemetry(*ctx.state.telemetry);
               }));
}

}  // namespace tovik
