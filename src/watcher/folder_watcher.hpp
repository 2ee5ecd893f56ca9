// FolderWatcher: a running watch over a workspace's folders that gathers notifications per path and hands
// them to its handler in debounced batches, on a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "platform/folder_watch.hpp"

namespace tovik {

// A path is handed over once its last notification is at least `timeout` old; the check runs every `tick`.
struct DebounceTiming {
  std::chrono::milliseconds timeout{2000};
  std::chrono::milliseconds tick{500};
};

// Owns the platform watch and the thread that reads and debounces it; the destructor stops and joins that
// thread. The handlers run on that thread, one call at a time, and must not destroy this object.
// Thread-safe to destroy from any other thread; held through std::shared_ptr in AppState::watchers.
class FolderWatcher {
 public:
  using BatchHandler = std::function<void(const std::vector<FolderChange>& batch)>;
  using ErrorHandler = std::function<void(const std::string& error)>;

  // Watches every root recursively. Errors, kind other: "watcher init: {e}" when the watch cannot be made,
  // "watcher.watch {path}: {e}" for the first root that cannot be watched.
  static Result<std::shared_ptr<FolderWatcher>> start(FolderWatchFactory& factory,
                                                      const std::vector<std::filesystem::path>& roots,
                                                      DebounceTiming timing, BatchHandler on_batch,
                                                      ErrorHandler on_error);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  const std::vector<std::filesystem::path>& roots() const { return roots_; }

 private:
  FolderWatcher(std::unique_ptr<FolderWatch> watch, std::vector<std::filesystem::path> roots,
                DebounceTiming timing, BatchHandler on_batch, ErrorHandler on_error);
  void run();

  std::unique_ptr<FolderWatch> watch_;  // used by the thread only, except interrupt()
  const std::vector<std::filesystem::path> roots_;
  const DebounceTiming timing_;
  const BatchHandler on_batch_;
  const ErrorHandler on_error_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tovik
