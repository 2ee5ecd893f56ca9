// HotkeyGrabber: the system-wide quick-ask hotkey.
#pragma once

#include <functional>
#include <string_view>

#include "core/error.hpp"

namespace tovik {

// Thread-safe: registration may be asked for from any thread; implementations hop to the thread that
// owns the display connection themselves. The pressed callback runs on the main thread.
class HotkeyGrabber {
 public:
  virtual ~HotkeyGrabber() = default;
  // Replaces the current registration by `accelerator` ("CmdOrCtrl+Shift+Space"); an empty text only
  // unregisters. Errors are AppError kind other with a message naming the fault.
  virtual Status set_hotkey(std::string_view accelerator) = 0;
  virtual void set_pressed_handler(std::function<void()> handler) = 0;
};

// For processes without a display (the headless host): accepts every accelerator and never fires.
class NoHotkeyGrabber final : public HotkeyGrabber {
 public:
  Status set_hotkey(std::string_view) override { return {}; }
  void set_pressed_handler(std::function<void()>) override {}
};

}  // namespace tovik
