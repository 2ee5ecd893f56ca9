// register_quick_ask_hotkey's slot discipline and the press handler.
#include "shortcut/quick_ask.hpp"

#include "core/text.hpp"
#include "shortcut/accelerator.hpp"

namespace tovik {

std::expected<void, std::string> QuickAskHotkey::register_quick_ask_hotkey(std::string_view accelerator) {
  std::lock_guard lock(mutex_);
  const std::string_view trimmed = trim_white_space(accelerator);
  if (trimmed.empty()) {
    if (std::optional<KeyChord> old = std::exchange(slot_, std::nullopt)) grabber_.ungrab(*old);
    return {};
  }
  // The new chord is read and grabbed before the old one is let go, so a text that does not parse or
  // a key another program holds leaves the working hotkey in place.
  auto chord = parse_accelerator(trimmed);
  if (!chord) return std::unexpected("invalid shortcut '" + std::string(trimmed) + "': " + chord.error());
  if (slot_ == *chord) return {};
  if (auto grabbed = grabber_.grab(*chord); !grabbed) {
    return std::unexpected("register: " + app_error_fmt(grabbed.error()));
  }
  if (slot_) grabber_.ungrab(*slot_);
  slot_ = std::move(*chord);
  return {};
}

Status QuickAskHotkey::set_hotkey(std::string_view accelerator) {
  auto registered = register_quick_ask_hotkey(accelerator);
  if (!registered) return fail(AppError::other(std::move(registered).error()));
  return {};
}

void QuickAskHotkey::set_pressed_handler(std::function<void()> handler) {
  grabber_.set_pressed_handler(std::move(handler));
}

std::optional<KeyChord> QuickAskHotkey::registered() const {
  std::lock_guard lock(mutex_);
  return slot_;
}

void on_quick_ask_hotkey(MainWindow* window, EventSink& events) {
  if (window != nullptr) window->present();
  events.emit("quick_ask:open", Json::object());
}

Json show_quick_ask(MainWindow* window, EventSink& events) {
  if (window == nullptr || !window->present()) return Json{{"shown", false}};
  events.emit("quick_ask:open", Json::object());
  return Json{{"shown", true}};
}

}  // namespace tovik
