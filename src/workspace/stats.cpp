// The counting queries behind get_workspace_stats.
#include "workspace/stats.hpp"

#include <string_view>

#include "workspace/detail/column_read.hpp"
#include "workspace/index_run.hpp"

namespace tovik {
namespace {

// Expects a statement whose first row has an integer in its first column, as SELECT COUNT(*) gives
// even for an empty table. A missing row is therefore an error and not a zero.
Result<std::uint64_t> count(SqliteConnection& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(std::move(stmt).error());
  auto row = stmt->step();
  if (!row) return fail(std::move(row).error());
  if (!*row) return fail(AppError::sqlite("count returned no row"));
  auto value = column_read::integer(*stmt, 0);
  if (!value) return fail(std::move(value).error());
  return static_cast<std::uint64_t>(*value);
}

// MAX over no rows still yields one row, holding NULL, so the empty case is normally settled by
// the column read. A failure also ends as an empty value, and the caller cannot tell the two
// apart.
std::optional<std::int64_t> last_indexed_at(SqliteConnection& db) {
  auto stmt = db.prepare("SELECT MAX(indexed_at) FROM files WHERE indexed_at IS NOT NULL");
  if (!stmt) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  auto value = column_read::opt_integer(*stmt, 0);
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace

Json workspace_stats_to_json(const WorkspaceStats& stats) {
  Json out = Json::object();
  out["file_count"] = stats.file_count;
  out["chunk_count"] = stats.chunk_count;
  out["indexed_files"] = stats.indexed_files;
  out["error_files"] = stats.error_files;
  // The key is written even without a value, as an explicit null, so the object has the same
  // members each time.
  out["last_indexed_at"] = stats.last_indexed_at ? Json(*stats.last_indexed_at) : Json(nullptr);
  out["last_run_finished"] = stats.last_run_finished ? Json(*stats.last_run_finished) : Json(nullptr);
  return out;
}

// Runs all the queries in one with_connection call. The four counts are required and the first
// failure ends the function; the two last values are optional.
Result<WorkspaceStats> index_stats(const IndexStore& store) {
  return store.with_connection([](SqliteConnection& db) -> Result<WorkspaceStats> {
    WorkspaceStats stats;
    struct Query {
      std::string_view sql;
      std::uint64_t* out;
    };
    // Each query is paired with the address of the field it fills, so `stats` must stay in place
    // until the loop ends. The status counts need not add up to file_count: with 10 files, 7
    // indexed and 2 in error, one row has another status.
    const Query queries[] = {
        {"SELECT COUNT(*) FROM files", &stats.file_count},
        {"SELECT COUNT(*) FROM chunks", &stats.chunk_count},
        {"SELECT COUNT(*) FROM files WHERE status = 'indexed'", &stats.indexed_files},
        {"SELECT COUNT(*) FROM files WHERE status = 'error'", &stats.error_files},
    };
    for (const Query& q : queries) {
      auto n = count(db, q.sql);
      if (!n) return fail(std::move(n).error());
      *q.out = *n;
    }
    stats.last_indexed_at = last_indexed_at(db);
    auto finished = last_run_finished(db);
    // A failed query is dropped here, which looks the same to the reader as no recorded run.
    if (finished) stats.last_run_finished = *finished;
    return stats;
  });
}

}  // namespace tovik
