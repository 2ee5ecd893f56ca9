// The bound_failures table: one row per file whose last read failed on a bound.
#include "workspace/bound_failures.hpp"

namespace tovik {

// Keeps, per path, the content hash with which a file last failed on a bound, so callers can
// recognise the same content later. Each function prepares one statement on the store's
// connection, binds its values and passes the first error back. A repeated failure overwrites the
// path's hash, so older content is no longer recognised.
Status remember_bound_failure(const IndexStore& store, std::string_view path, std::string_view hash) {
  return store.with_connection([&](SqliteConnection& db) -> Status {
    auto stmt = db.prepare(
        "INSERT INTO bound_failures (path, hash) VALUES (?1, ?2) "
        "ON CONFLICT(path) DO UPDATE SET hash = excluded.hash");
    if (!stmt) return fail(std::move(stmt).error());
    if (auto b = stmt->bind(1, path); !b) return b;
    if (auto b = stmt->bind(2, hash); !b) return b;
    return stmt->run();
  });
}

Result<bool> failed_on_bound(const IndexStore& store, std::string_view path, std::string_view hash) {
  return store.with_connection([&](SqliteConnection& db) -> Result<bool> {
    // The hash is part of the condition: a changed file finds no match even while the row for its
    // old content is still there.
    auto stmt = db.prepare("SELECT 1 FROM bound_failures WHERE path = ?1 AND hash = ?2");
    if (!stmt) return fail(std::move(stmt).error());
    if (auto b = stmt->bind(1, path); !b) return fail(std::move(b).error());
    if (auto b = stmt->bind(2, hash); !b) return fail(std::move(b).error());
    auto row = stmt->step();
    if (!row) return fail(std::move(row).error());
    return *row;
  });
}

Status forget_bound_failure(const IndexStore& store, std::string_view path) {
  return store.with_connection([&](SqliteConnection& db) -> Status {
    // Deleting a path that has no row succeeds too, so callers need not check first.
    auto stmt = db.prepare("DELETE FROM bound_failures WHERE path = ?1");
    if (!stmt) return fail(std::move(stmt).error());
    if (auto b = stmt->bind(1, path); !b) return b;
    return stmt->run();
  });
}

}  // namespace tovik
