// The watcher's start, stop and per-batch work.
#include "watcher/watch_events.hpp"

#include <system_error>

#include "core/log.hpp"
#include "watcher/auto_reindex.hpp"
#include "watcher/changed_paths.hpp"

namespace tovik {
namespace {

// Connects a folder watcher to the front end and to automatic re-indexing. start_watcher checks
// the folders, builds the handlers and stores the running watcher under the workspace id; from
// then on each batch reaches handle_watch_batch on the watcher's thread. That function filters the
// batch, announces the remaining paths and may start a background run.
constexpr std::string_view kLog = "tovik_lib::watcher";

}  // namespace

Status start_watcher(WatcherMap& watchers, const std::string& workspace_id,
                     const std::vector<std::string>& folders, std::shared_ptr<const WatchContext> context) {
  remove_watcher(watchers, workspace_id);
  std::vector<std::filesystem::path> roots;
  for (const std::string& folder : folders) {
    std::error_code ec;
    // With the error code, a folder that cannot be checked is skipped like a missing one instead
    // of throwing.
    if (std::filesystem::is_directory(folder, ec)) roots.emplace_back(folder);
  }
  if (roots.empty())
    return fail(AppError::invalid_path("no valid folder sources to watch — pick at least one folder"));

  // Everything is captured by value because the handler runs on the watcher's thread long after
  // this call has returned.
  auto on_batch = [context, workspace_id, roots](const std::vector<FolderChange>& batch) {
    handle_watch_batch(context, workspace_id, roots, batch);
  };
  auto on_error = [](const std::string& error) { log_warn(kLog, "watcher error", {{"error", error}}); };
  auto watcher = FolderWatcher::start(context->folder_watch, roots, context->timing, on_batch, on_error);
  if (!watcher) return fail(std::move(watcher).error());
  // A watcher that appeared meanwhile is replaced; it is dropped here, outside the map's lock.
  (void)watchers.insert(workspace_id, std::move(*watcher));
  return {};
}

void remove_watcher(WatcherMap& watchers, const std::string& workspace_id) {
  // The removed handle is dropped (its thread joined) after the map's lock is released.
  (void)watchers.remove(workspace_id);
}

void handle_watch_batch(const std::shared_ptr<const WatchContext>& context, const std::string& workspace_id,
                        const std::vector<std::filesystem::path>& roots,
                        const std::vector<FolderChange>& batch) {
  std::vector<std::string> paths = changed_paths(roots, batch);
  // A batch with nothing left after filtering sends no event and starts no run.
  if (paths.empty()) return;
  log_debug(kLog, "watcher: debounced batch",
            {{"workspace_id", workspace_id}, {"count", std::to_string(paths.size())}});
  Json payload = Json::object();
  payload["workspace_id"] = workspace_id;
  payload["paths"] = paths;
  context->events.emit("watcher:changed", payload);
  // The setting is read for each batch, so a change to it applies without restarting the watcher.
  // The run goes to the background jobs, which leaves this thread free to keep gathering
  // notifications.
  if (context->settings_copy().watcher.auto_reindex) start_auto_reindex(context, workspace_id);
}

}  // namespace tovik
