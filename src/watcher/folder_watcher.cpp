// The debouncing loop: notifications are kept per path with the time of the last one, and every tick the
// paths that have been quiet for the whole time-out go out together as one batch.
#include "watcher/folder_watcher.hpp"

#include <algorithm>
#include <map>

#include "core/fs.hpp"

namespace tovik {

// Turns a stream of raw folder notifications into batches of paths that have gone quiet. start
// sets up the platform watch for every root before the object exists, so a failure leaves no
// thread behind. The constructor then starts the thread, whose loop waits for notifications,
// stamps each path with the time and hands over the quiet ones at each tick. The destructor ends
// that loop through the stop flag and an interrupt of the wait.
Result<std::shared_ptr<FolderWatcher>> FolderWatcher::start(FolderWatchFactory& factory,
                                                            const std::vector<std::filesystem::path>& roots,
                                                            DebounceTiming timing, BatchHandler on_batch,
                                                            ErrorHandler on_error) {
  auto watch = factory.create();
  if (!watch) return fail(AppError::other("watcher init: " + app_error_fmt(watch.error())));
  for (const auto& root : roots) {
    if (auto watched = (*watch)->watch_recursive(root); !watched) {
      return fail(
          AppError::other("watcher.watch " + path_to_utf8(root) + ": " + app_error_fmt(watched.error())));
    }
  }
  return std::shared_ptr<FolderWatcher>(
      new FolderWatcher(std::move(*watch), roots, timing, std::move(on_batch), std::move(on_error)));
}

FolderWatcher::FolderWatcher(std::unique_ptr<FolderWatch> watch, std::vector<std::filesystem::path> roots,
                             DebounceTiming timing, BatchHandler on_batch, ErrorHandler on_error)
    : watch_(std::move(watch)),
      roots_(std::move(roots)),
      timing_(timing),
      on_batch_(std::move(on_batch)),
      on_error_(std::move(on_error)) {
  // Started in the body, once every member is initialised, because run() uses them at once.
  thread_ = std::thread([this] { run(); });
}

FolderWatcher::~FolderWatcher() {
  // The flag must be set before the interrupt: the woken loop checks it, and would otherwise go
  // back to waiting.
  stopping_ = true;
  watch_->interrupt();
  if (thread_.joinable()) thread_.join();
}

void FolderWatcher::run() {
  using Clock = std::chrono::steady_clock;
  struct Pending {
    FolderChange::Kind kind = FolderChange::Kind::other;
    Clock::time_point last;
  };
  std::map<std::filesystem::path, Pending> pending;
  Clock::time_point next_tick = Clock::now() + timing_.tick;
  while (!stopping_) {
    // The deadline may already have passed, for instance after a slow handler; the wait is then
    // zero, not negative.
    const auto wait =
        std::max(std::chrono::milliseconds(0),
                 std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - Clock::now()));
    FolderChanges got = watch_->wait(wait);
    // Paths still pending at this point are dropped without a batch.
    if (stopping_) break;
    const Clock::time_point now = Clock::now();
    // A new notification replaces the path's entry, so its quiet time starts again and only the
    // latest kind is kept. With the default timing, notifications at 0 and 1500 ms hold the path
    // back until the first tick at or after 3500 ms.
    for (FolderChange& change : got.changes) {
      // A notice without a path (lost events) names nothing to re-check, so it adds nothing.
      for (auto& path : change.paths) pending[std::move(path)] = Pending{change.kind, now};
    }
    for (const std::string& error : got.errors) on_error_(error);
    // The wait can end early with notifications; they are stored, but batches still go out only on
    // a tick.
    if (now < next_tick) continue;
    next_tick = now + timing_.tick;
    std::vector<FolderChange> batch;
    for (auto it = pending.begin(); it != pending.end();) {
      if (now - it->second.last >= timing_.timeout) {
        batch.push_back(FolderChange{it->second.kind, {it->first}});
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
    if (!batch.empty()) on_batch_(batch);
  }
}

}  // namespace tovik
