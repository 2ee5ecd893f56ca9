// Recording of emitted events for tests.
#include "support/fake_event_sink.hpp"

namespace tovik {

void FakeEventSink::emit(std::string_view event, const Json& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), payload});
  changed_.notify_all();
}

std::vector<FakeEventSink::Emitted> FakeEventSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void FakeEventSink::wait_for(std::size_t count) const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return events_.size() >= count; });
}

}  // namespace tovik
