// ParseAhead: parses and chunks the files of a run on a pool of workers, ahead of the one thread that
// embeds and stores them. The writer takes them in list order, except that it may set a file aside whose
// parse is still running and take it once it is done, so that one slow file does not hold up the ready
// ones after it. Only a bounded window of files is ever parsed ahead, so memory stays flat however many
// files a run has.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/cancel.hpp"
#include "core/pool.hpp"
#include "indexer/prepare_file.hpp"
#include "indexer/walker.hpp"
#include "settings/record.hpp"

namespace tovik {

// How far the workers may run ahead of the writer.
struct LookAheadLimits {
  std::size_t files = 0;       // parsed or being parsed, not yet taken; at least one
  std::uint64_t bytes = 0;     // their file sizes, then their chunk texts; one file may exceed it alone
  std::size_t scan_ahead = 0;  // how many list positions past the writer are considered at all
};

// The limits used for `workers` workers: a few files per worker within 64 MiB.
LookAheadLimits look_ahead_limits(std::size_t workers);

// The worker count of a run when none is asked for: one per core.
std::size_t default_index_workers();

// Used by one writer thread: the constructor, the methods and the destructor must all be called from
// it; the workers only fill in their own slots. `wanted` (called on the writer's thread) tells whether a
// file is worth parsing ahead; a refused file never is. `parse` gives the limits and PDF helpers of every
// parse (its cancellation is `token`). The references must outlive the object.
class ParseAhead {
 public:
  ParseAhead(const std::vector<ScannedFile>& files, const RagConfig& rag, std::size_t workers,
             LookAheadLimits limits, CancelTokenPtr token, std::function<bool(std::size_t)> wanted,
             ParseOptions parse = {});
  // Work not yet started is dropped; a file being parsed is finished (a PDF's reader stops at once when
  // the token is cancelled); then the workers are joined.
  ~ParseAhead();
  ParseAhead(const ParseAhead&) = delete;
  ParseAhead& operator=(const ParseAhead&) = delete;

  // File `index` parsed and chunked, waiting for its worker if need be; none when it was not parsed ahead
  // (the writer then prepares it itself). Files before it that were parsed ahead and not set aside are
  // let go (the writer found them unchanged after all). Indexes must increase from call to call.
  std::optional<PreparedFile> take(std::size_t index);

  // Whether take(index) would return at once: the file is not parsed ahead, or its worker is done. A file
  // not parsed ahead at this call is not started later either, so the answer holds until take(index).
  bool ready(std::size_t index);
  // Keeps file `index`, whose worker is still busy, for take_set_aside while the writer moves on.
  void set_aside(std::size_t index);
  // A file set aside whose worker is done (the first in list order), with its index; when none is done
  // yet and `wait`, waits for one. None when no file is set aside, or none is done and not `wait`.
  std::optional<std::pair<std::size_t, std::optional<PreparedFile>>> take_set_aside(bool wait);

 private:
  struct Slot {
    std::size_t index = 0;
    std::uint64_t bytes = 0;  // what the slot counts against the budget
    bool done = false;
    bool set_aside = false;
    std::optional<PreparedFile> prepared;  // none when the worker saw the stop or the cancellation
  };

  // Removes `slot` from the window and gives back what it counted; guarded by mutex_.
  void release_locked(const std::unique_lock<std::mutex>& /*held*/,
                      std::deque<std::shared_ptr<Slot>>::iterator slot);

  void fill(std::size_t from);
  void work(const std::shared_ptr<Slot>& slot);

  const std::vector<ScannedFile>& files_;
  const RagConfig& rag_;
  const LookAheadLimits limits_;
  const CancelTokenPtr token_;
  const std::function<bool(std::size_t)> wanted_;
  const ParseOptions parse_;
  std::size_t next_ = 0;  // the first position not yet considered; writer's thread only

  std::mutex mutex_;
  std::condition_variable finished_;
  std::deque<std::shared_ptr<Slot>> window_;  // in list order; guarded by mutex_
  std::uint64_t bytes_ = 0;                   // sum of the window's slot bytes; guarded by mutex_
  bool stopping_ = false;                     // guarded by mutex_

  // Last, so that it is destroyed (and its workers joined) before everything they use.
  ThreadPool pool_;
};

}  // namespace tovik
