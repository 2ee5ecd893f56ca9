// The debouncer and the inotify layer together, driven through real files: new sub-folders, folders
// moved in and out, a burst of writes merged into one batch, and a notification queue that overflows.
#include "watcher/folder_watcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>

#include "platform/linux/folder_watch_inotify.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr DebounceTiming kTiming{std::chrono::milliseconds(300), std::chrono::milliseconds(50)};
constexpr const char* kMarker = ".mark";

class FolderWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    base_ = fs::temp_directory_path() / ("tovik_watch_" + std::to_string(rd()));
    root_ = base_ / "root";
    outside_ = base_ / "outside";
    fs::create_directories(root_);
    fs::create_directories(outside_);
  }
  void TearDown() override {
    watcher_.reset();
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  void start() {
    auto started = FolderWatcher::start(
        factory_, {root_}, kTiming,
        [this](const std::vector<FolderChange>& batch) {
          std::vector<fs::path> paths;
          for (const auto& change : batch)
            for (const auto& p : change.paths) paths.push_back(p);
          std::lock_guard lock(mutex_);
          batches_.push_back(std::move(paths));
          changed_.notify_all();
        },
        [](const std::string&) {});
    ASSERT_TRUE(started.has_value());
    watcher_ = std::move(*started);
  }
  static void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::app) << text;
  }
  // Waits until some batch holds `path`; false after `limit`.
  bool wait_for(const fs::path& path, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return count_locked(path) > 0; });
  }
  std::size_t count(const fs::path& path) {
    std::lock_guard lock(mutex_);
    return count_locked(path);
  }
  std::size_t batches_with(const fs::path& path) {
    std::lock_guard lock(mutex_);
    return std::count_if(batches_.begin(), batches_.end(),
                         [&](const auto& b) { return std::find(b.begin(), b.end(), path) != b.end(); });
  }
  // Writes a marker file and waits for its batch. The kernel queues notifications in the order they
  // happen, and a batch takes every path whose last notification is no newer than the marker's, so every
  // change made before the marker has been handed over once the marker has.
  bool flush() {
    const fs::path marker = root_ / ("flush-" + std::to_string(++flushes_) + kMarker);
    write(marker, "m");
    return wait_for(marker);
  }
  // Hands over every pending notification, then forgets all batches.
  void settle() {
    ASSERT_TRUE(flush()) << "the marker's batch never came";
    std::lock_guard lock(mutex_);
    batches_.clear();
  }
  // Every path reported so far but the markers.
  std::vector<fs::path> reported_besides_markers() {
    std::lock_guard lock(mutex_);
    std::vector<fs::path> out;
    for (const auto& b : batches_)
      std::copy_if(b.begin(), b.end(), std::back_inserter(out),
                   [](const fs::path& p) { return p.extension() != kMarker; });
    return out;
  }
  std::size_t count_locked(const fs::path& path) const {
    std::size_t n = 0;
    for (const auto& b : batches_) n += std::count(b.begin(), b.end(), path);
    return n;
  }

  fs::path base_, root_, outside_;
  LinuxFolderWatchFactory factory_;
  std::shared_ptr<FolderWatcher> watcher_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<fs::path>> batches_;
  int flushes_ = 0;
};

TEST_F(FolderWatcherTest, NewSubfoldersAreWatchedAndABurstIsOneBatch) {
  start();
  // A folder made after the start, with a file written into it at once (before its watch can exist).
  write(root_ / "new" / "deep" / "a.md", "first");
  EXPECT_TRUE(wait_for(root_ / "new" / "deep" / "a.md"));
  settle();
  write(root_ / "new" / "deep" / "later.md", "second");
  EXPECT_TRUE(wait_for(root_ / "new" / "deep" / "later.md"));

  settle();
  // Fifty writes within the time-out: one entry in one batch.
  for (int i = 0; i < 50; ++i) write(root_ / "burst.md", "x");
  EXPECT_TRUE(wait_for(root_ / "burst.md"));
  ASSERT_TRUE(flush());
  EXPECT_EQ(count(root_ / "burst.md"), 1u);
  EXPECT_EQ(batches_with(root_ / "burst.md"), 1u);
}

TEST_F(FolderWatcherTest, FoldersMovedInAreScannedAndFoldersMovedOutAreLetGo) {
  write(outside_ / "box" / "inner" / "c.md", "c");
  start();
  fs::rename(outside_ / "box", root_ / "box");
  EXPECT_TRUE(wait_for(root_ / "box" / "inner" / "c.md"));
  settle();
  // Still watched under its new name.
  write(root_ / "box" / "inner" / "d.md", "d");
  EXPECT_TRUE(wait_for(root_ / "box" / "inner" / "d.md"));

  settle();
  fs::rename(root_ / "box", outside_ / "gone");
  EXPECT_TRUE(wait_for(root_ / "box"));  // the move out itself is a change
  settle();
  // Writing in the folder that left the tree is not reported under its old names.
  write(outside_ / "gone" / "inner" / "c.md", "more");
  write(outside_ / "gone" / "e.md", "e");
  // Had they been reported, they would have been handed over with the marker at the latest.
  ASSERT_TRUE(flush());
  const auto stray = reported_besides_markers();
  EXPECT_TRUE(stray.empty()) << stray.size() << " paths, first: " << stray.front();
}

// When the kernel's queue overflows, notifications are lost: the watched folder itself is reported (so
// a re-index checks every file), and a folder made while the queue was full is watched afterwards.
TEST_F(FolderWatcherTest, AnOverflowedQueueReportsTheFolderAndRescansIt) {
  auto made = factory_.create();
  ASSERT_TRUE(made.has_value());
  std::unique_ptr<FolderWatch> watch = std::move(*made);
  ASSERT_TRUE(watch->watch_recursive(root_).has_value());
  // More notifications than the queue holds, none read meanwhile.
  for (int i = 0; i < 12000; ++i) std::ofstream(root_ / ("f" + std::to_string(i) + ".txt")) << "x";
  fs::create_directories(root_ / "late");
  bool overflowed = false;
  for (int round = 0; round < 20; ++round) {
    FolderChanges got = watch->wait(100ms);
    if (got.changes.empty()) break;
    for (const auto& change : got.changes)
      overflowed =
          overflowed || std::find(change.paths.begin(), change.paths.end(), root_) != change.paths.end();
  }
  ASSERT_TRUE(overflowed);
  write(root_ / "late" / "x.md", "x");
  bool seen = false;
  for (int round = 0; round < 20 && !seen; ++round) {
    for (const auto& change : watch->wait(100ms).changes)
      seen = seen || std::find(change.paths.begin(), change.paths.end(), root_ / "late" / "x.md") !=
                         change.paths.end();
  }
  EXPECT_TRUE(seen);

  // Through the debouncer, the same report is one batch naming the folder.
  start();
  for (int i = 0; i < 12000; ++i) std::ofstream(root_ / ("g" + std::to_string(i) + ".txt")) << "x";
  // The debouncer's thread reads as fast as it can; an overflow is not certain here, so only a batch is.
  EXPECT_TRUE(wait_for(root_ / "g0.txt", 10000ms) || wait_for(root_, 10000ms));
}

}  // namespace
}  // namespace tovik
