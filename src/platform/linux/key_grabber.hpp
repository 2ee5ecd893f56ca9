// LinuxKeyGrabber: the system-wide key grab on X11 (XGrabKey on the root window).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/hotkey.hpp"

namespace tovik {

// Thread-safe. Must be created on the main thread, which runs the default GLib main context: grabs and
// ungrabs run there (at once when asked from the main thread, so setup never waits for itself), and
// presses are read there from a display connection of its own. Without an X display every grab fails
// with a message saying so.
class LinuxKeyGrabber final : public KeyGrabber {
 public:
  LinuxKeyGrabber();
  ~LinuxKeyGrabber() override;
  LinuxKeyGrabber(const LinuxKeyGrabber&) = delete;
  LinuxKeyGrabber& operator=(const LinuxKeyGrabber&) = delete;

  Status grab(const KeyChord& chord) override;
  void ungrab(const KeyChord& chord) override;
  void set_pressed_handler(std::function<void()> handler) override;

 private:
  struct Impl;
  Status grab_here(const KeyChord& chord);
  void ungrab_here(const KeyChord& chord);

  std::thread::id main_thread_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovik
