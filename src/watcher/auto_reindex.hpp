// Automatic re-indexing: after a watched workspace's folders change, the same pass as index_workspace
// (without forcing) runs in the background, unless another job of the workspace is registered. A change
// that arrives while an automatic run is in progress is remembered and the run is repeated once after it.
#pragma once

#include <memory>
#include <string>

#include "core/error.hpp"
#include "watcher/watch_context.hpp"

namespace tovik {

// Starts auto_reindex among the context's background jobs; an error it returns is logged at warning level
// ("auto re-index failed") and goes nowhere else.
void start_auto_reindex(const std::shared_ptr<const WatchContext>& context, const std::string& workspace_id);

// One automatic run (repeated while changes arrive during it). Returns without doing anything when another
// job is registered for the workspace. Sends the indexing events, with "triggered_by": "watcher" on
// "indexing:complete" (which also ends a run that failed or was cancelled after sending progress, with
// its error), and records "auto_reindex_complete" for a completed run. Errors: workspace_not_found, io,
// sqlite.
Status auto_reindex(const WatchContext& context, const std::string& workspace_id);

}  // namespace tovik
