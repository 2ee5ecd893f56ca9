// Starting and stopping a workspace's folder watcher, and what each debounced batch does: tell the front
// end which documents changed ("watcher:changed") and, when automatic re-indexing is on, start a run.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/concurrent_map.hpp"
#include "core/error.hpp"
#include "watcher/folder_watcher.hpp"
#include "watcher/watch_context.hpp"

namespace tovik {

using WatcherMap = ConcurrentMap<std::shared_ptr<FolderWatcher>>;

// Replaces the workspace's watcher: the old one is stopped first (also when this start fails), then the
// folders that exist as directories are watched. Errors: invalid_path "no valid folder sources to watch —
// pick at least one folder", and FolderWatcher::start's.
Status start_watcher(WatcherMap& watchers, const std::string& workspace_id,
                     const std::vector<std::string>& folders, std::shared_ptr<const WatchContext> context);

// Stops and drops the workspace's watcher, if any.
void remove_watcher(WatcherMap& watchers, const std::string& workspace_id);

// One debounced batch of the workspace's watcher (see the file comment). Runs on the watcher's thread.
void handle_watch_batch(const std::shared_ptr<const WatchContext>& context, const std::string& workspace_id,
                        const std::vector<std::filesystem::path>& roots,
                        const std::vector<FolderChange>& batch);

}  // namespace tovik
