// The counts of one index database shown in the workspaces view.
#pragma once

#include <cstdint>
#include <optional>

#include "core/error.hpp"
#include "core/json.hpp"
#include "workspace/index_db.hpp"

namespace tovik {

struct WorkspaceStats {
  std::uint64_t file_count = 0;  // every files row, whatever its status
  std::uint64_t chunk_count = 0;
  std::uint64_t indexed_files = 0;
  std::uint64_t error_files = 0;
  std::optional<std::int64_t> last_indexed_at;  // Unix milliseconds; none when nothing was ever indexed
  // Whether the latest indexing run finished complete (false while it goes, when it was cancelled or
  // failed, and when it never ended because the process died); none when no run is recorded.
  std::optional<bool> last_run_finished;
};

// {"file_count", "chunk_count", "indexed_files", "error_files", "last_indexed_at", "last_run_finished"} in
// that order; the last two are null when empty.
Json workspace_stats_to_json(const WorkspaceStats& stats);

// The four counts fail with kind sqlite; a failure of the last-indexed or the last-run query only leaves
// that value empty.
Result<WorkspaceStats> index_stats(const IndexStore& store);

}  // namespace tovik
