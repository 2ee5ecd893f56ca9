// HotkeyGrabber: the system-wide quick-ask hotkey.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tovik {

// Thread-safe: registration may be asked for from any thread; implementations hop to the thread that
// owns the display connection themselves. The pressed callback runs on the main thread.
class HotkeyGrabber {
 public:
  virtual ~HotkeyGrabber() = default;
  // Replaces the current registration by `accelerator` ("CmdOrCtrl+Shift+Space"); an empty text only
  // unregisters. Errors are AppError kind other with a message naming the fault; the current
  // registration then stays.
  virtual Status set_hotkey(std::string_view accelerator) = 0;
  virtual void set_pressed_handler(std::function<void()> handler) = 0;
};

// One key combination: the modifiers and a main key named as in the accelerator syntax ("Space", "K",
// "F9", "Comma"). Produced by the accelerator parser (shortcut/accelerator.hpp).
struct KeyChord {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;
  bool operator==(const KeyChord&) const = default;
};

// The system's key grab, one chord at a time. Thread-safe: grab and ungrab may be called from any thread
// and run on the thread that owns the display connection (at once when called there, so a caller on the
// main thread never waits for itself). The pressed callback runs on the main thread, once per press.
class KeyGrabber {
 public:
  virtual ~KeyGrabber() = default;
  // Errors are AppError kind other whose message is the system's refusal ("already grabbed by another
  // program").
  virtual Status grab(const KeyChord& chord) = 0;
  virtual void ungrab(const KeyChord& chord) = 0;
  virtual void set_pressed_handler(std::function<void()> handler) = 0;
};

// For processes without a display (the headless host): every grab succeeds and nothing ever fires. Put
// behind the quick-ask slot, accelerators are read and refused exactly as with a display.
class NoKeyGrabber final : public KeyGrabber {
 public:
  Status grab(const KeyChord&) override { return {}; }
  void ungrab(const KeyChord&) override {}
  void set_pressed_handler(std::function<void()>) override {}
};

}  // namespace tovik
