// FakeEventSink: an in-memory EventSink for tests that keeps every emitted event in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "platform/event_sink.hpp"

namespace tovik {

// Thread-safe.
class FakeEventSink final : public EventSink {
 public:
  struct Emitted {
    std::string event;
    Json payload;
  };

  void emit(std::string_view event, const Json& payload) override;

  std::vector<Emitted> events() const;
  // Blocks until at least `count` events have been emitted; after a minute, records a test failure
  // naming the events that came and returns.
  void wait_for(std::size_t count) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Emitted> events_;  // guarded by mutex_
};

}  // namespace tovik
