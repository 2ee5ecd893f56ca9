// FakeKeyGrabber: an in-memory KeyGrabber that records grabs, can refuse the next one and can "press".
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/hotkey.hpp"

namespace tovik {

// Thread-safe. press() calls the handler on the calling thread.
class FakeKeyGrabber final : public KeyGrabber {
 public:
  Status grab(const KeyChord& chord) override;
  void ungrab(const KeyChord& chord) override;
  void set_pressed_handler(std::function<void()> handler) override;

  // The next grab fails with AppError other `message`.
  void refuse_next_grab(std::string message);
  std::vector<KeyChord> grabbed() const;
  std::vector<KeyChord> ungrabbed() const;
  void press();

 private:
  mutable std::mutex mutex_;
  std::vector<KeyChord> grabbed_;      // guarded by mutex_; currently held
  std::vector<KeyChord> ungrabbed_;    // guarded by mutex_
  std::optional<std::string> refuse_;  // guarded by mutex_
  std::function<void()> handler_;      // guarded by mutex_
};

}  // namespace tovik
