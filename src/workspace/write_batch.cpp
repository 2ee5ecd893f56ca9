// The batch's transaction lives on the store's own connection: the store's writes see that it is open
// (SqliteConnection::in_transaction) and nest in it with a savepoint of their own.
#include "workspace/write_batch.hpp"

#include "core/log.hpp"

namespace tovik {

IndexWriteBatch::IndexWriteBatch(const IndexStore& store, std::size_t max_chunks,
                                 std::chrono::milliseconds max_open)
    : store_(store), max_chunks_(max_chunks), max_open_(max_open) {}

IndexWriteBatch::~IndexWriteBatch() {
  if (auto committed = commit(); !committed) {
    log_warn("tovik_lib::workspace::store",
             "could not commit the last indexed files; the next run indexes them",
             {{"error", app_error_fmt(committed.error())}});
  }
}

Status IndexWriteBatch::begin() {
  return store_.with_connection([&](SqliteConnection& db) -> Status {
    if (db.in_transaction()) return {};
    // IMMEDIATE takes the write lock up front, so another writer waits in the busy handler here instead
    // of failing part-way.
    if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) return begun;
    chunks_ = 0;
    opened_ = std::chrono::steady_clock::now();
    return {};
  });
}

Status IndexWriteBatch::written(std::size_t chunks) {
  chunks_ += chunks;
  if (chunks_ < max_chunks_ && std::chrono::steady_clock::now() - opened_ < max_open_) return {};
  return commit();
}

Status IndexWriteBatch::commit() {
  return store_.with_connection([&](SqliteConnection& db) -> Status {
    chunks_ = 0;
    if (!db.in_transaction()) return {};
    if (auto committed = db.exec("COMMIT"); !committed) {
      (void)db.exec("ROLLBACK");
      return committed;
    }
    return {};
  });
}

}  // namespace tovik
