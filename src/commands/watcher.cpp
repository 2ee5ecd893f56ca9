// The watcher commands: read the argument record, start or stop the workspace's watcher, answer its status.
#include "commands/watcher.hpp"

#include "watcher/watch_events.hpp"
#include "workspace/registry_rows.hpp"

namespace tovik {
namespace commands::watcher {

// The array form is rewritten as an object so that one reader checks both. ["w1"] becomes
// {"workspace_id": "w1"}; an empty array becomes an empty object and fails with the missing field
// error; elements after the first are ignored.
std::expected<void, std::string> read_args(const Json& value, WatchArgs& out) {
  Json record = value;
  if (value.is_array()) {
    record = Json::object();
    if (!value.empty()) record["workspace_id"] = value[0];
  }
  ArgReader reader(record);
  reader.req("workspace_id", out.workspace_id);
  return reader.finish();
}

namespace {

Json status_json(const std::string& workspace_id, bool watching) {
  Json out = Json::object();
  out["workspace_id"] = workspace_id;
  out["watching"] = watching;
  return out;
}

// The settings callback holds its own copy of the settings handle instead of a reference to `ctx`,
// so it doesn't depend on the command context later. Each call takes a fresh snapshot, which lets
// settings changes reach a watcher already running.
std::shared_ptr<const WatchContext> make_watch_context(CommandContext& ctx) {
  auto settings = ctx.state.settings;
  return std::make_shared<const WatchContext>(
      WatchContext{ctx.state.workspaces, ctx.state.job_tokens, [settings] { return settings->snapshot(); },
                   ctx.state.telemetry, ctx.services.events, ctx.services.secrets, ctx.services.jobs,
                   ctx.services.folder_watch, DebounceTiming{}, ctx.state.pdf_helpers});
}

void record(CommandContext& ctx, std::string_view kind, const std::string& workspace_id) {
  if (!ctx.state.telemetry) return;
  Json data = Json::object();
  data["workspace_id"] = workspace_id;
  ctx.state.telemetry->record_event(std::string(kind), std::move(data));
}

// The start event is recorded only after the watcher has started; every failure returns before it.
Result<Json> start_watching(CommandContext& ctx, const WatchArgs& args) {
  auto workspace = get_workspace(*ctx.state.workspaces, args.workspace_id);
  if (!workspace) return fail(std::move(workspace).error());
  std::vector<std::string> folders;
  for (const WorkspaceSource& source : workspace->sources) {
    // Sources made of single files are left out. A workspace with only those ends in the error
    // below, and no watcher is started.
    if (source.kind == SourceKind::folder) folders.push_back(source.path);
  }
  if (folders.empty()) return fail(AppError::invalid_path("this workspace has no folder sources to watch"));
  if (auto started = start_watcher(*ctx.state.watchers, args.workspace_id, folders, make_watch_context(ctx));
      !started) {
    return fail(std::move(started).error());
  }
  record(ctx, "watcher_start", args.workspace_id);
  return status_json(args.workspace_id, true);
}

// The workspace isn't looked up, so an unknown id or one without a watcher also answers `watching`
// false, and the stop event is still recorded.
Result<Json> stop_watching(CommandContext& ctx, const WatchArgs& args) {
  remove_watcher(*ctx.state.watchers, args.workspace_id);
  record(ctx, "watcher_stop", args.workspace_id);
  return status_json(args.workspace_id, false);
}

// Asks only the set of watchers, so an id that isn't in it answers false rather than an error.
Result<Json> get_watcher_status(CommandContext& ctx, const WatchArgs& args) {
  return status_json(args.workspace_id, ctx.state.watchers->contains(args.workspace_id));
}

}  // namespace
}  // namespace commands::watcher

void register_watcher_commands(CommandRegistry& registry) {
  namespace cmd = commands::watcher;
  registry.add("start_watching", with_args<cmd::WatchArgs>(cmd::start_watching));
  registry.add("stop_watching", with_args<cmd::WatchArgs>(cmd::stop_watching));
  registry.add("get_watcher_status", with_args<cmd::WatchArgs>(cmd::get_watcher_status));
}

}  // namespace tovik
