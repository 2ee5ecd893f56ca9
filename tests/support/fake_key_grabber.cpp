// FakeKeyGrabber bodies.
#include "support/fake_key_grabber.hpp"

#include <algorithm>

namespace tovik {

// Tracks the chords held and those let go, and lets the test refuse a grab or simulate a press. A
// scripted refusal is used up by the next grab, and the refused chord is not recorded. One mutex
// guards all the state.
Status FakeKeyGrabber::grab(const KeyChord& chord) {
  std::lock_guard lock(mutex_);
  if (refuse_) {
    std::string message = std::move(*refuse_);
    refuse_.reset();
    return fail(AppError::other(std::move(message)));
  }
  grabbed_.push_back(chord);
  return {};
}

void FakeKeyGrabber::ungrab(const KeyChord& chord) {
  std::lock_guard lock(mutex_);
  // Removes every equal entry, so a chord grabbed twice is let go by one call. The ungrab is
  // logged even if the chord was not held.
  std::erase(grabbed_, chord);
  ungrabbed_.push_back(chord);
}

void FakeKeyGrabber::set_pressed_handler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void FakeKeyGrabber::refuse_next_grab(std::string message) {
  std::lock_guard lock(mutex_);
  refuse_ = std::move(message);
}

std::vector<KeyChord> FakeKeyGrabber::grabbed() const {
  std::lock_guard lock(mutex_);
  return grabbed_;
}

std::vector<KeyChord> FakeKeyGrabber::ungrabbed() const {
  std::lock_guard lock(mutex_);
  return ungrabbed_;
}

void FakeKeyGrabber::press() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    // The copy lets the handler run unlocked, so it may grab or ungrab itself.
    handler = handler_;
  }
  if (handler) handler();
}

}  // namespace tovik
