// The pool behind lease_sqlite_reader: one idle connection per slot and database file, for a few files at a
// time.
// A file replaced under the same name (another inode) never reuses the old file's connections.
#include "core/sqlite_readers.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/fs.hpp"

namespace tovik {
namespace {

// Files with idle readers; the least recently used goes first.
constexpr std::size_t kFilesKept = 4;
// SQLite caps the mapping at its own compile-time limit; asking for more is harmless.
constexpr std::string_view kReaderPragmas = "PRAGMA query_only=1; PRAGMA mmap_size=17179869184;";

struct PoolEntry {
  std::string key;
  FileId id;
  std::vector<std::optional<SqliteConnection>> idle =
      std::vector<std::optional<SqliteConnection>>(kSqliteReaderSlots);
};

std::string key_of(const std::filesystem::path& file) {
  return file.lexically_normal().string();
}

class ReaderPool {
 public:
  std::optional<SqliteConnection> take(const std::string& key, FileId id, std::size_t slot) {
    std::lock_guard lock(mutex_);
    auto entry = find(key);
    if (entry == entries_.end()) return std::nullopt;
    if (entry->id != id) {  // replaced: the old file's readers are of no use
      entries_.erase(entry);
      return std::nullopt;
    }
    entries_.splice(entries_.begin(), entries_, entry);
    return std::exchange(entry->idle[slot], std::nullopt);
  }

  void give_back(const std::string& key, FileId id, std::size_t slot, SqliteConnection conn) {
    std::list<PoolEntry> closing;  // closed once the lock is released
    std::lock_guard lock(mutex_);
    auto entry = find(key);
    if (entry != entries_.end() && entry->id != id) {
      closing.splice(closing.end(), entries_, entry);
      entry = entries_.end();
    }
    if (entry == entries_.end()) {
      entries_.push_front(PoolEntry{key, id});
      entry = entries_.begin();
      while (entries_.size() > kFilesKept) closing.splice(closing.end(), entries_, std::prev(entries_.end()));
    } else {
      entries_.splice(entries_.begin(), entries_, entry);
    }
    if (!entry->idle[slot]) entry->idle[slot] = std::move(conn);  // else a second borrower's copy: closed
  }

  void drop_under(const std::filesystem::path& dir) {
    const std::string prefix = key_of(dir / "");
    std::list<PoolEntry> closing;
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      auto next = std::next(it);
      if (it->key.starts_with(prefix)) closing.splice(closing.end(), entries_, it);
      it = next;
    }
  }

 private:
  std::list<PoolEntry>::iterator find(const std::string& key) {
    return std::ranges::find(entries_, key, &PoolEntry::key);
  }

  std::mutex mutex_;
  std::list<PoolEntry> entries_;  // most recently used first
};

ReaderPool& pool() {
  static ReaderPool instance;
  return instance;
}

}  // namespace

struct SqliteReaderSlot {
  std::string key;
  FileId id;
  std::size_t slot = 0;
  SqliteConnection connection;
};

SqliteReaderLease::SqliteReaderLease(std::unique_ptr<SqliteReaderSlot> slot) : slot_(std::move(slot)) {}
SqliteReaderLease::SqliteReaderLease(SqliteReaderLease&&) noexcept = default;
SqliteReaderLease& SqliteReaderLease::operator=(SqliteReaderLease&&) noexcept = default;

SqliteReaderLease::~SqliteReaderLease() {
  if (!slot_) return;
  // A reader left inside a transaction (an error path) is not handed to the next borrower, nor one
  // whose file was removed or replaced meanwhile (its folder deleted, say).
  if (slot_->connection.in_transaction()) return;
  if (file_id(slot_->key) != slot_->id) return;
  pool().give_back(slot_->key, slot_->id, slot_->slot, std::move(slot_->connection));
}

SqliteConnection& SqliteReaderLease::connection() {
  return slot_->connection;
}

Result<SqliteReaderLease> lease_sqlite_reader(const std::filesystem::path& db_file, std::size_t slot) {
  slot %= kSqliteReaderSlots;
  const std::optional<FileId> found = file_id(db_file);
  if (!found) return fail(AppError::io(path_to_utf8(db_file) + ": " + std::strerror(errno)));
  const FileId id = *found;
  std::string key = key_of(db_file);
  if (auto idle = pool().take(key, id, slot)) {
    return SqliteReaderLease(std::make_unique<SqliteReaderSlot>(std::move(key), id, slot, std::move(*idle)));
  }
  auto opened = SqliteConnection::open(db_file);
  if (!opened) return fail(std::move(opened).error());
  if (auto set = opened->exec(kReaderPragmas); !set) return fail(std::move(set).error());
  return SqliteReaderLease(std::make_unique<SqliteReaderSlot>(std::move(key), id, slot, std::move(*opened)));
}

void drop_sqlite_readers(const std::filesystem::path& data_dir) {
  pool().drop_under(data_dir);
}

}  // namespace tovik
