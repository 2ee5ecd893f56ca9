// FolderWatch: notifications of changes below watched folder trees, read by the folder watcher's own
// thread. The operating system's facility (inotify on Linux) sits behind this interface.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace tovik {

// One notification. `paths` holds the affected path (both names for a rename whose halves were paired);
// it is empty for a notice without a path, such as "events were lost".
struct FolderChange {
  enum class Kind { create, modify, remove, rename, other };
  Kind kind = Kind::other;
  std::vector<std::filesystem::path> paths;
};

// What one wait gives: changes, errors the watch met while running, or both; empty on a time-out.
struct FolderChanges {
  std::vector<FolderChange> changes;
  std::vector<std::string> errors;
};

// One watch over any number of folder trees. Not thread-safe, one owner (the watcher's thread), except
// interrupt(), which any thread may call.
class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
  // Watches `root` and every folder below it; folders created later are watched as they appear, and the
  // files already in them are reported as created. Links to folders are not followed below `root`.
  virtual Status watch_recursive(const std::filesystem::path& root) = 0;
  // Waits up to `timeout` for notifications and returns those that arrived (empty after a time-out or an
  // interrupt).
  virtual FolderChanges wait(std::chrono::milliseconds timeout) = 0;
  // Makes the current or next wait return at once.
  virtual void interrupt() = 0;
};

// Makes watches. Thread-safe.
class FolderWatchFactory {
 public:
  virtual ~FolderWatchFactory() = default;
  // Errors: other, with the system's text.
  virtual Result<std::unique_ptr<FolderWatch>> create() = 0;
};

}  // namespace tovik
