// Recording of hotkey registrations for tests.
#include "support/fake_hotkey.hpp"

namespace tovik {

// Keeps every accelerator asked for, and the last accepted one as current, while the test decides
// whether registration succeeds. A refusal lasts until it is cleared and leaves the previous
// accelerator in place. One mutex guards all the state.
Status FakeHotkeyGrabber::set_hotkey(std::string_view accelerator) {
  std::lock_guard lock(mutex_);
  requested_.emplace_back(accelerator);
  if (failure_) return fail(*failure_);
  current_ = std::string(accelerator);
  return {};
}

void FakeHotkeyGrabber::set_pressed_handler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void FakeHotkeyGrabber::fail_with(std::optional<AppError> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

void FakeHotkeyGrabber::press() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    // Copied under the mutex and called after it is freed, so the handler can call back into this
    // object without deadlock.
    handler = handler_;
  }
  if (handler) handler();
}

std::vector<std::string> FakeHotkeyGrabber::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

std::string FakeHotkeyGrabber::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

}  // namespace tovik
