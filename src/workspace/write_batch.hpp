// IndexWriteBatch: an indexing run's writes grouped into a few transactions instead of one per file, and
// the writing connection's settings for the run.
// Every commit writes each page it changed to the write-ahead log, and every commit leaves a new segment
// of the full-text index that is later merged into larger ones. With one commit per file the same pages
// (the chunk ids are random, so each file touches pages all over the id index) were written again for
// every file and the full-text index merged many small segments: that work grew faster than the folder.
// A batch holds the write lock while it is open, so it is kept short (half a second at most), and it
// is what a killed process loses at most; committed batches are never lost. Every other writer of the
// index (knowledge-graph extraction, a file removal, another process) waits for that lock at most its
// busy time-out, so a wait for something outside the store keeps the lock a moment at most: an embedding
// request commits the batch once it has taken 50 ms (wait_outside), and the run commits before waiting
// for a file's parse.
// The connection's settings while a batch object lives:
// - page cache 64 MiB (SQLite's default is 2 MB): the id index and the full-text segments being merged
//   stay in memory instead of being read again from the file for every insert;
// - a checkpoint every 4,096 pages of log (64 MiB at the index's 16 KiB pages; the default is 1,000): a
//   page changed by many batches is copied into the database once per checkpoint, and the log file is
//   cut back to 64 MiB after one;
// - the full-text index keeps SQLite's merge policy (merge 4 segments of a level, at most 16 before a
//   merge is forced): with commits this large, few small segments are made, and queries keep reading
//   few segments.
// When the object goes, the cache and checkpoint settings return to SQLite's defaults.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "core/error.hpp"
#include "workspace/index_db.hpp"

namespace tovik {

class ThreadPool;

// Writes through the store (replace_file_chunks, remove_file_rows, record_file_error) made while a batch
// is open land in its transaction, each file still all or nothing within it. What a killed process had not
// committed is simply not there: the file rows of those files are missing or old, so the next run indexes
// them again.
class IndexWriteBatch {
 public:
  // A batch is committed once it holds `max_chunks` chunk rows or has been open for `max_open`.
  static constexpr std::size_t kMaxChunks = 4096;
  static constexpr std::chrono::milliseconds kMaxOpen{500};
  // How long a wait outside the store may keep an open batch open: a local embedder that answers within
  // it keeps the batching's gain; a provider that takes longer finds the batch committed.
  static constexpr std::chrono::milliseconds kMaxWaitOpen{50};

  explicit IndexWriteBatch(const IndexStore& store, std::size_t max_chunks = kMaxChunks,
                           std::chrono::milliseconds max_open = kMaxOpen,
                           std::chrono::milliseconds max_wait_open = kMaxWaitOpen);
  // Commits what is open (a failure is logged: the next run indexes those files again) and restores the
  // connection's settings.
  ~IndexWriteBatch();
  IndexWriteBatch(const IndexWriteBatch&) = delete;
  IndexWriteBatch& operator=(const IndexWriteBatch&) = delete;

  // Opens the batch's transaction unless it is open; call before a write.
  Status begin();
  // Counts `chunks` rows more; commits when the batch is full or has been open long enough.
  Status written(std::size_t chunks);
  // Commits now (nothing when no transaction is open).
  Status commit();
  // Commits now, before a wait outside the store; a failure is logged (the next run indexes those files).
  void commit_before_wait();
  // Runs `wait`, a call that blocks on something outside the store, on the batch's helper thread (started
  // on first use) while this one waits for it; when it has not returned within `max_wait_open`, the open
  // batch is committed meanwhile. With no transaction open, `wait` is simply called here. What `wait`
  // throws is thrown here.
  void wait_outside(const std::function<void()>& wait);
  // Whether the batch's transaction is open.
  bool open() const;

 private:
  const IndexStore& store_;
  std::size_t max_chunks_;
  std::chrono::milliseconds max_open_;
  std::chrono::milliseconds max_wait_open_;
  std::size_t chunks_ = 0;
  std::chrono::steady_clock::time_point opened_;
  std::unique_ptr<ThreadPool> helper_;  // runs the waits of wait_outside, one at a time
};

}  // namespace tovik
