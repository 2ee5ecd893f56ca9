// The queue drains in one idle callback per burst; it never runs work synchronously inside post(), even
// on the main thread, so order is always the order of posting.
#include "platform/host/main_loop_queue.hpp"

#include <glib.h>

namespace tovik {

MainLoopQueue::MainLoopQueue(EventBatchFn deliver_events) : deliver_events_(std::move(deliver_events)) {}

MainLoopQueue::~MainLoopQueue() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  // A drain already scheduled finds the queue closed; g_source_remove_by_user_data stops it running at all.
  while (g_source_remove_by_user_data(this)) {
  }
}

void MainLoopQueue::post(std::function<void()> work) {
  push(Item{std::move(work), {}, {}});
}

void MainLoopQueue::post_event(std::string event, Json payload) {
  push(Item{{}, std::move(event), std::move(payload)});
}

void MainLoopQueue::push(Item item) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  items_.push_back(std::move(item));
  if (scheduled_) return;
  scheduled_ = true;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &MainLoopQueue::drain_cb, this, nullptr);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

int MainLoopQueue::drain_cb(void* self) {
  static_cast<MainLoopQueue*>(self)->drain();
  return G_SOURCE_REMOVE;
}

void MainLoopQueue::drain() {
  std::deque<Item> items;
  {
    std::lock_guard lock(mutex_);
    items.swap(items_);
    scheduled_ = false;
  }
  Json batch = Json::array();
  auto flush = [&] {
    if (batch.empty()) return;
    deliver_events_(std::move(batch));
    batch = Json::array();
  };
  for (Item& item : items) {
    if (!item.work) {
      batch.push_back(Json::array({std::move(item.event), std::move(item.payload)}));
      continue;
    }
    flush();
    item.work();
  }
  flush();
}

}  // namespace tovik
