// Recording of emitted events for tests.
#include "support/fake_event_sink.hpp"

#include <gtest/gtest.h>

#include <chrono>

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
  // A deadline, not a pause: the wait ends as soon as the events are in, and a test whose events never
  // come fails with what did come instead of hanging until the test runner gives up.
  constexpr auto kDeadline = std::chrono::seconds(60);
  std::unique_lock lock(mutex_);
  if (changed_.wait_for(lock, kDeadline, [&] { return events_.size() >= count; })) return;
  std::string seen;
  for (const auto& e : events_) seen += (seen.empty() ? "" : ", ") + e.event;
  ADD_FAILURE() << "waited " << kDeadline.count() << " s for " << count << " events; " << events_.size()
                << " came: " << seen;
}

}  // namespace tovik
