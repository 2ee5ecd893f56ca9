// TaskGroup: jobs run on their own threads, wait_all waits for them, and the group's end joins the ones
// still running (their end-of-job bookkeeping must not touch freed memory; the sanitizer run shows it).
#include "core/task_group.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>

namespace tovik {
namespace {

TEST(TaskGroupTest, WaitAllSeesEveryJobFinishAndLaterSpawnsReapTheThreads) {
  TaskGroup group;
  std::atomic<int> ran{0};
  for (int i = 0; i < 8; ++i) group.spawn([&] { ran.fetch_add(1); });
  group.wait_all();
  EXPECT_EQ(ran.load(), 8);
  group.spawn([&] { ran.fetch_add(1); });
  group.wait_all();
  EXPECT_EQ(ran.load(), 9);
}

TEST(TaskGroupTest, DestroyingTheGroupJoinsJobsThatAreStillRunning) {
  std::atomic<bool> finished{false};
  std::latch started(1);
  {
    TaskGroup group;
    group.spawn([&] {
      started.count_down();
      // Not a wait for anything: the job keeps busy so that it is most likely still running when the
      // group ends (nothing outside the group can tell when its end begins). The check below holds
      // either way; the sanitizer run is what catches an end that frees the job's slot too early.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished.store(true);
    });
    started.wait();
  }
  EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace tovik
