// Channel<T>: a bounded multi-producer, single-consumer queue between a job and its forwarder.
// send blocks while the queue is full; the channel closes when the last Sender is dropped or close() runs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "core/cancel.hpp"

namespace tovik {

namespace detail {
template <typename T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::condition_variable not_empty;
  std::condition_variable not_full;
  std::deque<T> items;        // guarded by mutex
  std::size_t capacity;       // immutable
  std::size_t senders = 0;    // guarded by mutex
  bool receiver_gone = false; // guarded by mutex
  bool closed = false;        // guarded by mutex
};
}  // namespace detail

// The sending end. Copyable: every copy counts as one sender. Thread-safe.
template <typename T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender& operator=(const Sender&) = delete;
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  ~Sender() { detach(); }

  // Blocks while full. Returns false when the receiver is gone or the channel was closed (the item is
  // dropped), or when `cancel` is cancelled while waiting.
  bool send(T item, const CancelToken* cancel = nullptr) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    while (state_->items.size() >= state_->capacity && !state_->receiver_gone && !state_->closed) {
      if (cancel && cancel->is_cancelled()) return false;
      state_->not_full.wait_for(lock, std::chrono::milliseconds(50));
    }
    if (state_->receiver_gone || state_->closed) return false;
    state_->items.push_back(std::move(item));
    state_->not_empty.notify_one();
    return true;
  }

  // Closes the channel for every sender; the receiver still drains what is queued.
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->not_empty.notify_all();
    state_->not_full.notify_all();
  }

 private:
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) state_->not_empty.notify_all();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// The receiving end. Not copyable; one owner (the forwarder).
template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) noexcept = default;
  ~Receiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    state_->not_full.notify_all();
  }

  // The next item, or nothing once the channel is closed (all senders dropped, or close()) and drained.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->not_empty.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0 || state_->closed; });
    if (state_->items.empty()) return std::nullopt;
    T item = std::move(state_->items.front());
    state_->items.pop_front();
    state_->not_full.notify_one();
    return item;
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
struct ChannelPair {
  Sender<T> sender;
  Receiver<T> receiver;
};

// A channel holding at most `capacity` queued items (the streaming code uses 64).
template <typename T>
ChannelPair<T> make_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
  return ChannelPair<T>{Sender<T>(state), Receiver<T>(state)};
}

}  // namespace tovik
