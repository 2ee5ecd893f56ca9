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
};

// {"file_count", "chunk_count", "indexed_files", "error_files", "last_indexed_at"} in that order.
Json workspace_stats_to_json(const WorkspaceStats& stats);

// The four counts fail with kind sqlite; a failure of the last-indexed query only leaves it empty.
Result<WorkspaceStats> index_stats(const IndexStore& store);

}  // namespace tovik
