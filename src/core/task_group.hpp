// TaskGroup: owns the threads of background jobs (answers, indexing, generation) and joins them.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <condition_variable>

namespace tovik {

// Thread-safe. Each spawned job gets a thread of its own; finished threads are joined on the next spawn
// and the destructor joins the rest (jobs are expected to observe their cancel tokens).
class TaskGroup {
 public:
  TaskGroup() = default;
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void spawn(std::function<void()> job);
  // Blocks until every job spawned so far has finished.
  void wait_all();

 private:
  struct Slot {
    std::thread thread;
    bool done = false;  // guarded by TaskGroup::mutex_
  };
  void reap_locked(const std::unique_lock<std::mutex>& held, std::list<std::thread>& finished);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<std::unique_ptr<Slot>> slots_;  // guarded by mutex_
};

}  // namespace tovik
