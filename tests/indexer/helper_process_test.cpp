// The pool of helper processes, with the real PDF text helper: a helper is reused until its limit, at
// most so many are kept idle, and one that ends while idle (killed, or its own idle time ran out) is
// reaped at once rather than left a zombie until the next PDF.
#include "indexer/helper_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "support/child_processes.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using testing_support::child_processes;

constexpr std::string_view kHelperName = "tovik-pdf-text";

HelperPoolLimits limits(std::size_t max_idle, unsigned max_uses, std::vector<std::string> args = {}) {
  return HelperPoolLimits{max_idle, max_uses, std::move(args), {TOVIK_MODULES_DIR}};
}

// Whether `pid` is still a child of this process, running or a zombie.
bool is_child(pid_t pid) {
  const auto children = child_processes(kHelperName);
  return std::any_of(children.begin(), children.end(),
                     [&](const testing_support::ChildProcess& child) { return child.pid == pid; });
}

// Waits (at most half a minute) until `done` holds; whether it did.
template <typename Condition>
bool eventually(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

HelperProcess take(HelperPool& pool) {
  auto helper = pool.take();
  EXPECT_TRUE(helper.has_value()) << helper.error();
  return std::move(*helper);
}

TEST(HelperPoolTest, ReusesAHelperUntilItsLimit) {
  HelperPool pool(std::string(kHelperName), limits(2, 2));
  HelperProcess first = take(pool);
  const pid_t pid = first.pid();
  ++first.uses;
  pool.give_back(std::move(first));
  HelperProcess again = take(pool);
  EXPECT_EQ(again.pid(), pid);
  ++again.uses;
  pool.give_back(std::move(again));  // its second request: ended, not kept
  EXPECT_TRUE(pool.idle_pids().empty());
  EXPECT_FALSE(is_child(pid));
  HelperProcess fresh = take(pool);
  EXPECT_NE(fresh.pid(), pid);
}

TEST(HelperPoolTest, KeepsAtMostItsSizeIdle) {
  HelperPool pool(std::string(kHelperName), limits(2, 200));
  std::vector<HelperProcess> busy;
  for (int i = 0; i < 4; ++i) busy.push_back(take(pool));
  std::vector<pid_t> pids;
  for (const HelperProcess& helper : busy) pids.push_back(helper.pid());
  for (HelperProcess& helper : busy) pool.give_back(std::move(helper));
  const std::vector<pid_t> kept = pool.idle_pids();
  EXPECT_EQ(kept, (std::vector<pid_t>{pids[0], pids[1]}));
  EXPECT_FALSE(is_child(pids[2]));
  EXPECT_FALSE(is_child(pids[3]));
}

TEST(HelperPoolTest, ReapsAHelperThatEndsWhileIdle) {
  struct Case {
    std::string name;
    std::vector<std::string> args;  // the helper's idle time
    bool kill;
  };
  const std::vector<Case> cases = {
      {"killed from outside", {}, true},
      {"its own idle time ran out", {"200"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HelperPool pool(std::string(kHelperName), limits(2, 200, c.args));
    HelperProcess helper = take(pool);
    const pid_t pid = helper.pid();
    pool.give_back(std::move(helper));
    ASSERT_EQ(pool.idle_pids(), std::vector<pid_t>{pid});
    if (c.kill) ::kill(pid, SIGKILL);
    // Gone from the pool and from the process table, with nobody asking the pool for anything.
    EXPECT_TRUE(eventually([&] { return pool.idle_pids().empty() && !is_child(pid); }));
  }
}

TEST(HelperPoolTest, EndsItsIdleHelpersWhenItGoes) {
  std::vector<pid_t> pids;
  {
    HelperPool pool(std::string(kHelperName), limits(2, 200));
    HelperProcess a = take(pool);
    HelperProcess b = take(pool);
    pool.give_back(std::move(a));
    pool.give_back(std::move(b));
    pids = pool.idle_pids();
    ASSERT_EQ(pids.size(), 2u);
  }
  for (const pid_t pid : pids) EXPECT_FALSE(is_child(pid)) << pid;
}

TEST(HelperPoolTest, ANameNotInTheFoldersIsNotStarted) {
  HelperPool pool("tovik-no-such-helper", limits(2, 200));
  auto helper = pool.take();
  ASSERT_FALSE(helper.has_value());
  EXPECT_EQ(helper.error(), "no tovik-no-such-helper (searched: " TOVIK_MODULES_DIR " (not there))");
}

}  // namespace
}  // namespace tovik
