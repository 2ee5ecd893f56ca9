// MainLoopQueue: the one ordered queue through which replies, events and window actions reach the main
// loop. Work posted from any thread runs on the main thread in the order it was posted.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "core/json.hpp"

namespace tovik {

// Thread-safe. Must be created on the main thread and outlive everything that posts to it; the default
// GLib main context runs it.
class MainLoopQueue {
 public:
  // Receives each run of consecutive events as one batch [[event, payload], ...] (fewer page scripts).
  using EventBatchFn = std::function<void(Json batch)>;

  explicit MainLoopQueue(EventBatchFn deliver_events);
  ~MainLoopQueue();
  MainLoopQueue(const MainLoopQueue&) = delete;
  MainLoopQueue& operator=(const MainLoopQueue&) = delete;

  void post(std::function<void()> work);
  void post_event(std::string event, Json payload);

 private:
  struct Item {
    std::function<void()> work;  // empty for an event
    std::string event;
    Json payload;
  };
  static int drain_cb(void* self);
  void drain();
  void push(Item item);

  EventBatchFn deliver_events_;
  std::mutex mutex_;
  std::deque<Item> items_;  // guarded by mutex_
  bool scheduled_ = false;  // guarded by mutex_
  bool closed_ = false;     // guarded by mutex_
};

}  // namespace tovik
