// Read-only SQLite connections kept open between uses. A question scans every vector of a workspace's
// database; on a fresh connection most of that time goes to reading pages one system call at a time,
// while a connection kept open reads them through a memory mapping that stays warm. Only connections are
// kept, never data: each read still runs in its own transaction and sees every committed change.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include "core/error.hpp"
#include "core/sqlite.hpp"

namespace tovik {

struct SqliteReaderSlot;

// One borrowed reader; it goes back to the pool when the lease ends. Not thread-safe; one owner.
class SqliteReaderLease {
 public:
  explicit SqliteReaderLease(std::unique_ptr<SqliteReaderSlot> slot);
  SqliteReaderLease(SqliteReaderLease&&) noexcept;
  SqliteReaderLease& operator=(SqliteReaderLease&&) noexcept;
  ~SqliteReaderLease();

  SqliteConnection& connection();

 private:
  std::unique_ptr<SqliteReaderSlot> slot_;
};

// Borrows a read-only connection to the existing database file `db_file` (never creates it). Callers that
// read one part of the file use one `slot` for it, so that each connection's mapping holds that part
// only; when the slot's reader is out on loan another one is opened. Kind sqlite when it cannot be
// opened, kind io when the file is missing. Thread-safe.
Result<SqliteReaderLease> lease_sqlite_reader(const std::filesystem::path& db_file, std::size_t slot);

// Slots run from 0 to kSqliteReaderSlots - 1 (others wrap around).
inline constexpr std::size_t kSqliteReaderSlots = 16;

// Closes the idle readers of every database inside `data_dir` (before that folder is removed); readers
// lent out at the time are closed when they come back and find their file gone. Thread-safe.
void drop_sqlite_readers(const std::filesystem::path& data_dir);

}  // namespace tovik
