// The last_index_run table: one row, the latest run's number, start, end and outcome.
#include "workspace/index_run.hpp"

#include <string_view>

#include "core/time.hpp"
#include "workspace/detail/column_read.hpp"

namespace tovik {
namespace {

// Keeps one row, slot 1, that describes the latest indexing run and is overwritten by the next
// start. A start hands back a run number, and the end has to present that same number, so its
// update matches no row once a later start has raised it. Reading back reduces the row to finished
// or not finished, with an empty optional when no run was ever recorded.
std::string_view outcome_text(RunEnd end) {
  switch (end) {
    case RunEnd::complete:
      return "complete";
    case RunEnd::cancelled:
      return "cancelled";
    case RunEnd::failed:
      return "failed";
  }
  // Reached when `end` holds a value outside the enumerators. Such a run is stored as failed, so
  // it does not count as finished.
  return "failed";
}

}  // namespace

Result<std::int64_t> record_run_start(const IndexStore& store) {
  return store.with_connection([](SqliteConnection& db) -> Result<std::int64_t> {
    // The number and the row change in one statement, so two runs starting at once on two connections
    // still get different numbers.
    auto stmt = db.prepare(
        "INSERT INTO last_index_run (slot, run, started_at) VALUES (1, 1, ?1) "
        "ON CONFLICT(slot) DO UPDATE SET run = run + 1, started_at = excluded.started_at, ended_at = NULL, "
        "outcome = NULL RETURNING run");
    if (!stmt) return fail(std::move(stmt).error());
    if (auto b = stmt->bind(1, now_unix_ms()); !b) return fail(std::move(b).error());
    // This step runs the upsert and also fetches the row from RETURNING. The first run inserts 1;
    // a stored 7 becomes 8, and 8 is what comes back.
    auto row = stmt->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return fail(AppError::sqlite("recording the run's start returned no number"));
    return column_read::integer(*stmt, 0);
  });
}

Status record_run_end(const IndexStore& store, std::int64_t run, RunEnd end) {
  return store.with_connection([&](SqliteConnection& db) -> Status {
    auto stmt =
        db.prepare("UPDATE last_index_run SET ended_at = ?1, outcome = ?2 WHERE slot = 1 AND run = ?3");
    if (!stmt) return fail(std::move(stmt).error());
    if (auto b = stmt->bind(1, now_unix_ms()); !b) return b;
    if (auto b = stmt->bind(2, outcome_text(end)); !b) return b;
    if (auto b = stmt->bind(3, run); !b) return b;
    return stmt->run();
  });
}

Result<std::optional<bool>> last_run_finished(SqliteConnection& db) {
  // `IS` treats NULL as an ordinary value, so the result is 0 or 1 and not NULL: a started run
  // without an end gives 0, and so does a cancelled one.
  auto stmt =
      db.prepare("SELECT ended_at IS NOT NULL AND outcome IS 'complete' FROM last_index_run WHERE slot = 1");
  if (!stmt) return fail(std::move(stmt).error());
  auto row = stmt->step();
  if (!row) return fail(std::move(row).error());
  if (!*row) return std::optional<bool>();
  auto finished = column_read::integer(*stmt, 0);
  if (!finished) return fail(std::move(finished).error());
  return std::optional<bool>(*finished != 0);
}

}  // namespace tovik
