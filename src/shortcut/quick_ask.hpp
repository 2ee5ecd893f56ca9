// The quick-ask hotkey: the one registered accelerator of the process, and what a press does (bring the
// window "main" to the front and tell the page to open its quick-ask dialog).
#pragma once

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "platform/event_sink.hpp"
#include "platform/hotkey.hpp"
#include "platform/main_window.hpp"

namespace tovik {

// The registered-accelerator slot over the system's key grab. Thread-safe: calls are serialised by the
// slot's mutex, held from taking the old chord out to storing the new one. `grabber` must outlive this.
class QuickAskHotkey final : public HotkeyGrabber {
 public:
  explicit QuickAskHotkey(KeyGrabber& grabber) : grabber_(grabber) {}

  // Grabs `accelerator` (trimmed), then lets the previous chord go; an empty text only lets it go, and
  // the chord already held is kept as it is. Errors are "invalid shortcut '{}': {}" and "register: {}";
  // after an error the previous hotkey is still registered.
  std::expected<void, std::string> register_quick_ask_hotkey(std::string_view accelerator);
  // register_quick_ask_hotkey with its error as AppError kind other.
  Status set_hotkey(std::string_view accelerator) override;
  void set_pressed_handler(std::function<void()> handler) override;
  std::optional<KeyChord> registered() const;

 private:
  KeyGrabber& grabber_;
  mutable std::mutex mutex_;
  std::optional<KeyChord> slot_;  // guarded by mutex_
};

// A press of the hotkey: presents the main window when there is one (`window` may be null), then emits
// "quick_ask:open" with {} either way.
void on_quick_ask_hotkey(MainWindow* window, EventSink& events);
// The command: {"shown": true} after presenting the window and emitting the event; {"shown": false} and
// no event when there is no main window.
Json show_quick_ask(MainWindow* window, EventSink& events);

}  // namespace tovik
