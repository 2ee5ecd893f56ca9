// FakeHotkeyGrabber: an in-memory HotkeyGrabber for tests that records registrations and can refuse.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/hotkey.hpp"

namespace tovik {

// Thread-safe.
class FakeHotkeyGrabber final : public HotkeyGrabber {
 public:
  Status set_hotkey(std::string_view accelerator) override;
  void set_pressed_handler(std::function<void()> handler) override;

  // Every later set_hotkey fails with `error` (nothing: succeed again).
  void fail_with(std::optional<AppError> error);
  // Runs the pressed handler, as a key press would.
  void press();
  // Every accelerator asked for, refused ones included.
  std::vector<std::string> requested() const;
  // The accelerator currently held; empty when none.
  std::string current() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> requested_;  // guarded by mutex_
  std::string current_;                 // guarded by mutex_
  std::optional<AppError> failure_;     // guarded by mutex_
  std::function<void()> handler_;       // guarded by mutex_
};

}  // namespace tovik
