// One workspace's index database "index.sqlite": opening it, its whole schema, the repair of the
// full-text index at open, and the reader of every chunk. The row writers live in file_rows.hpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/sqlite.hpp"

namespace tovik {

// A chunk read back from the index. `score` is 0 from the plain readers and the similarity or fused rank
// score from the searches.
struct RetrievedChunk {
  std::string id;
  std::string file_path;
  std::int64_t chunk_index = 0;
  std::optional<std::int64_t> page;
  std::string text;
  float score = 0.0f;
};

// One open index database. Copies share one connection behind one mutex; every store operation holds the
// mutex from its first statement to its last. Thread-safe. The connection closes with the last copy.
class IndexStore {
 public:
  IndexStore(std::filesystem::path data_dir, SqliteConnection connection);

  const std::filesystem::path& data_dir() const { return data_dir_; }

  // Runs fn(SqliteConnection&) with the store's mutex held and returns what it returns. Do not call out
  // to a provider or another module from `fn`.
  template <typename Fn>
  auto with_connection(Fn&& fn) const {
    std::lock_guard lock(shared_->mutex);
    return std::forward<Fn>(fn)(shared_->connection);
  }

 private:
  struct Shared {
    explicit Shared(SqliteConnection c) : connection(std::move(c)) {}
    std::mutex mutex;
    SqliteConnection connection;  // guarded by mutex
  };

  std::filesystem::path data_dir_;
  std::shared_ptr<Shared> shared_;
};

// The index database's file in a workspace's data folder: `data_dir`/"index.sqlite".
std::filesystem::path index_db_file(const std::filesystem::path& data_dir);

// Creates `data_dir` (kind io on failure) and opens or creates "index.sqlite" in it with WAL journal,
// synchronous NORMAL, in-memory temporary tables and foreign keys on, then applies the schema
// (kind sqlite on failure). A new database gets 16 KiB pages; an existing one keeps its page size. Each
// call opens a connection of its own.
Result<IndexStore> open_index_db(const std::filesystem::path& data_dir);

// Applies the schema (every statement is IF NOT EXISTS) and rebuilds chunks_fts when it holds fewer rows
// than chunks. Called by open_index_db only.
Status ensure_index_schema(SqliteConnection& db);

// Every chunk, ordered by file path and then by position in the file, each with score 0.
Result<std::vector<RetrievedChunk>> list_all_chunks(const IndexStore& store);

// Reads a row of the five columns id, file_path, chunk_index, page, text (in that order). A value of the
// wrong storage class (a page that is neither NULL nor an integer, say) is a sqlite error.
Result<RetrievedChunk> map_chunk_row(const SqliteStatement& row);

}  // namespace tovik
