// The vectors of an index database kept in memory between questions, so that a question scores them
// without stepping over every row of SQLite again. Only what the scan reads is kept (row ids and the
// vectors of the question's length, in table order), and every use first checks that no connection has
// committed to the database since the vectors were read; otherwise they are read again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "workspace/index_db.hpp"

namespace tovik {

// The process's cached vectors never exceed the smaller of this and a quarter of physical memory; an
// index whose vectors would is scanned through SQLite as before. 2 GiB holds about 350,000 vectors of
// 1,536 dimensions, so a question's cost keeps growing in step with the index well past 100,000 chunks
// instead of jumping fourfold where the vectors stop fitting.
inline constexpr std::size_t kVectorCacheCeilingBytes = std::size_t{2} << 30;
// Database files with cached vectors at a time; the least recently used is dropped first.
inline constexpr std::size_t kVectorCacheFiles = 4;

// min(kVectorCacheCeilingBytes, physical memory / 4).
std::size_t default_vector_cache_budget();

struct VectorCacheStats {
  std::size_t bytes_held = 0;  // vectors and row ids currently cached
  std::uint64_t loads = 0;     // times vectors were read into the cache
};

// Cached vectors of up to kVectorCacheFiles index databases, at most one set per file, together within a
// byte budget. A set is read on the first question that needs it (concurrent questions wait for that one
// load) and, after a change to the database, on the first question that finds the database unchanged
// since the question before (until then questions scan). A set is used while the database is unchanged:
// each question reads "PRAGMA data_version" on the cache's own connection to the file, which changes with
// every commit made by any other connection, of this process or another, and checks that the file is
// still the same file (a deleted and re-created workspace folder is a new file). The winners' rows are
// fetched in a read transaction that passes the same check, so they are the rows that were scored.
// Vectors evicted or dropped while a question still scores them live until it is done. The program has
// one, owned by AppState with default_vector_cache_budget(); tests make their own. Thread-safe.
class VectorCache {
 public:
  explicit VectorCache(std::size_t budget_bytes);
  ~VectorCache();
  VectorCache(const VectorCache&) = delete;
  VectorCache& operator=(const VectorCache&) = delete;

  // The vector search of `db_file` ("index.sqlite") from memory, with the result and tie-breaks of the
  // scan: at most `limit` (>= 1) chunks by descending similarity, rows of another length and NaN
  // similarities skipped. `query` is non-empty with the non-zero, non-NaN squared norm `q_norm_sq`.
  // Nothing when the cache cannot answer (the vectors exceed the budget, the database is being written
  // or changed during the question, any failure to read): the caller then scans, which also reports any
  // error.
  std::optional<std::vector<RetrievedChunk>> search(const std::filesystem::path& db_file,
                                                    std::span<const float> query, float q_norm_sq,
                                                    std::size_t limit);

  // Forgets the cached vectors and connections of every database inside `data_dir` (a workspace being
  // deleted).
  void drop_under(const std::filesystem::path& data_dir);

  VectorCacheStats stats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovik
