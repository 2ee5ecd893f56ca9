// How the latest indexing run of a workspace ended, kept in its index database so that it outlives the
// program. Files are stored one by one as a run goes, so the files alone cannot tell a finished run from
// one that was cancelled, failed, or died with the process; a run that was started and has no end when
// the program starts again did not finish.
#pragma once

#include <cstdint>
#include <optional>

#include "core/error.hpp"
#include "core/sqlite.hpp"
#include "workspace/index_db.hpp"

namespace tovik {

enum class RunEnd { complete, cancelled, failed };

// Records that a run starts now, replacing the record of the one before, and returns the new run's number
// for its end. Kind sqlite.
Result<std::int64_t> record_run_start(const IndexStore& store);

// Records how run `run` ended. Nothing changes when a later run has started meanwhile (a cancelled run
// that ends after its successor started must not speak for it). Kind sqlite.
Status record_run_end(const IndexStore& store, std::int64_t run, RunEnd end);

// Whether the latest recorded run finished complete; none when no run is recorded (never indexed, or a
// database from before runs were recorded). Kind sqlite, also when the table is missing.
Result<std::optional<bool>> last_run_finished(SqliteConnection& db);

}  // namespace tovik
