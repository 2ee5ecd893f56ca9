/*
 * Runs each job on its own thread, tracked by a slot that is marked done under the shared mutex
 * once the job returns. Spawning and waiting sweep out done slots under that mutex. The swept
 * threads are joined after it is released, so a slow join does not block other callers.
 */
#include "core/task_group.hpp"

#include <utility>

namespace tovik {

TaskGroup::~TaskGroup() {
  // The slots outlive the joins: a job still running marks its slot done when it ends.
  std::list<std::unique_ptr<Slot>> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(slots_);
  }
  for (auto& slot : all) {
    if (slot->thread.joinable()) slot->thread.join();
  }
}

void TaskGroup::reap_locked(const std::unique_lock<std::mutex>& /*held*/, std::list<std::thread>& finished) {
  for (auto it = slots_.begin(); it != slots_.end();) {
    if ((*it)->done) {
      finished.push_back(std::move((*it)->thread));
      it = slots_.erase(it);
    } else {
      ++it;
    }
  }
}

void TaskGroup::spawn(std::function<void()> job) {
  std::list<std::thread> finished;
  {
    std::unique_lock lock(mutex_);
    reap_locked(lock, finished);
    auto slot = std::make_unique<Slot>();
    Slot* raw = slot.get();
    slots_.push_back(std::move(slot));
    // The lock is still held here, so a job that ends at once cannot mark its slot done before
    // `thread` is assigned.
    raw->thread = std::thread([this, raw, job = std::move(job)] {
      job();
      std::lock_guard inner(mutex_);
      raw->done = true;
      changed_.notify_all();
    });
  }
  for (auto& thread : finished) thread.join();
}

void TaskGroup::wait_all() {
  std::list<std::thread> finished;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      for (const auto& slot : slots_) {
        if (!slot->done) return false;
      }
      return true;
    });
    reap_locked(lock, finished);
  }
  for (auto& thread : finished) thread.join();
}

}  // namespace tovik
