// XGrabKey for each lock-key variant of the chord (NumLock and CapsLock change the modifier state), a
// GLib source on the display connection for the presses, and BadAccess (another program holds the key)
// caught by an error handler after XSync.
#include "platform/linux/key_grabber.hpp"

#include <array>
#include <future>
#include <string>
#include <utility>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib.h>

#include "core/log.hpp"

// Xlib defines Status as a macro; ours is the type of core/error.hpp.
#undef Status

namespace tovik {
namespace {

// Set by the error handler while a grab is checked; X errors arrive on the main thread only.
int g_last_x_error = 0;

// Installed by grab_here around the grab requests, because Xlib's default handler ends the process
// on a protocol error. It only notes the code. Xlib ignores the return value.
int record_x_error(Display*, XErrorEvent* event) {
  g_last_x_error = event->error_code;
  return 0;
}

// Turns a chord's key name into an X keysym: the table of named keys first, then letters, digits,
// numpad digits and function keys by arithmetic. It relies on names already checked by the
// accelerator parser, since a malformed tail such as "Fx" would make std::stoi throw.
KeySym keysym_for(const std::string& key) {
  struct Named {
    std::string_view name;
    KeySym sym;
  };
  static constexpr Named kNamed[] = {
      {"Space", XK_space},
      {"Enter", XK_Return},
      {"Tab", XK_Tab},
      {"Escape", XK_Escape},
      {"Backspace", XK_BackSpace},
      {"Delete", XK_Delete},
      {"Insert", XK_Insert},
      {"Home", XK_Home},
      {"End", XK_End},
      {"PageUp", XK_Page_Up},
      {"PageDown", XK_Page_Down},
      {"ArrowUp", XK_Up},
      {"ArrowDown", XK_Down},
      {"ArrowLeft", XK_Left},
      {"ArrowRight", XK_Right},
      {"PrintScreen", XK_Print},
      {"ScrollLock", XK_Scroll_Lock},
      {"Pause", XK_Pause},
      {"NumLock", XK_Num_Lock},
      {"CapsLock", XK_Caps_Lock},
      {"Backquote", XK_grave},
      {"Minus", XK_minus},
      {"Equal", XK_equal},
      {"BracketLeft", XK_bracketleft},
      {"BracketRight", XK_bracketright},
      {"Backslash", XK_backslash},
      {"Semicolon", XK_semicolon},
      {"Quote", XK_apostrophe},
      {"Comma", XK_comma},
      {"Period", XK_period},
      {"Slash", XK_slash},
      {"Plus", XK_plus},
      {"NumpadAdd", XK_KP_Add},
      {"NumpadSubtract", XK_KP_Subtract},
      {"NumpadMultiply", XK_KP_Multiply},
      {"NumpadDivide", XK_KP_Divide},
      {"NumpadDecimal", XK_KP_Decimal},
      {"NumpadEnter", XK_KP_Enter},
      {"NumpadEqual", XK_KP_Equal},
  };
  for (const Named& n : kNamed) {
    if (n.name == key) return n.sym;
  }
  // Keysyms of letters run in order, so "K" gives XK_a + 10, which is XK_k. A lone "F" is caught
  // here as the letter, before the function-key test below.
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') return XK_a + (key[0] - 'A');
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return XK_0 + (key[0] - '0');
  // "Numpad5" has its digit at index 6 and gives XK_KP_0 + 5. The longer numpad names, such as
  // "NumpadAdd", were matched in the table.
  if (key.size() == 7 && key.starts_with("Numpad")) return XK_KP_0 + (key[6] - '0');
  // "F9" gives XK_F1 + 8.
  if (key.size() >= 2 && key[0] == 'F')
    return XK_F1 + (std::stoi(key.substr(1)) - 1);  // parser checked 1..24
  // grab_here treats this like a key without a keycode and refuses the chord.
  return NoSymbol;
}

// Ctrl+Shift gives 4 | 1 = 5. Alt is taken to be Mod1 and Super to be Mod4.
unsigned modifiers_of(const KeyChord& chord) {
  unsigned mask = 0;
  if (chord.ctrl) mask |= ControlMask;
  if (chord.shift) mask |= ShiftMask;
  if (chord.alt) mask |= Mod1Mask;
  if (chord.super) mask |= Mod4Mask;
  return mask;
}

// X matches the modifier state of a grab exactly, so a chord needs one grab per combination of
// CapsLock (LockMask) and NumLock (taken as Mod2). Ctrl+Shift, mask 5, is grabbed as 5, 7, 21 and
// 23.
constexpr std::array<unsigned, 4> kLockVariants{0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// Strips the lock bits from a press before comparison: state 21 (Ctrl+Shift with NumLock on)
// becomes 5, the value kept in Impl::grabbed. A modifier added to modifiers_of must be added here
// too, or its chords would never match.
constexpr unsigned kRelevantMask = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

}  // namespace

struct LinuxKeyGrabber::Impl {
  Display* display = nullptr;
  guint watch = 0;
  std::mutex mutex;
  std::function<void()> handler;  // guarded by mutex
  // One entry per grabbed chord, not per lock variant. The modifiers are stored without lock bits.
  struct Grabbed {
    KeyCode code = 0;
    unsigned modifiers = 0;
  };
  std::vector<Grabbed> grabbed;  // main thread only

  // Runs from the GLib watch on the main thread. It empties the Xlib queue instead of taking one
  // event, because Xlib may read several from the socket at once and the descriptor would not
  // signal again for those already queued.
  void read_events() {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != KeyPress) continue;  // releases and everything else are ignored
      const unsigned state = event.xkey.state & kRelevantMask;
      log_debug(
          "tovik_lib::shortcut", "key press",
          {{"keycode", std::to_string(event.xkey.keycode)}, {"state", std::to_string(event.xkey.state)}});
      bool ours = false;
      for (const Grabbed& g : grabbed) ours = ours || (g.code == event.xkey.keycode && g.modifiers == state);
      if (!ours) continue;
      std::function<void()> fn;
      {
        // The handler is copied under the lock and called after it is released, so it may itself
        // call set_pressed_handler without deadlocking on this non-recursive mutex.
        std::lock_guard lock(mutex);
        fn = handler;
      }
      if (fn) fn();
    }
  }
};

LinuxKeyGrabber::LinuxKeyGrabber()
    : main_thread_(std::this_thread::get_id()), impl_(std::make_unique<Impl>()) {
  impl_->display = XOpenDisplay(nullptr);
  // Leaves display null and watch 0, which the destructor tests for and grab_here turns into an
  // error.
  if (impl_->display == nullptr) return;
  // Key repeat would send a press per repeat; detectable auto-repeat keeps one press per physical press.
  XkbSetDetectableAutoRepeat(impl_->display, True, nullptr);
  GIOChannel* channel = g_io_channel_unix_new(ConnectionNumber(impl_->display));
  impl_->watch = g_io_add_watch(
      channel, G_IO_IN,
      +[](GIOChannel*, GIOCondition, gpointer data) -> gboolean {
        static_cast<Impl*>(data)->read_events();
        return G_SOURCE_CONTINUE;
      },
      impl_.get());
  // The watch source holds its own reference to the channel, so this drops only the local one.
  g_io_channel_unref(channel);
}

LinuxKeyGrabber::~LinuxKeyGrabber() {
  // The source goes first: its callback holds a raw pointer to Impl and reads from the display
  // closed next.
  if (impl_->watch != 0) g_source_remove(impl_->watch);
  if (impl_->display != nullptr) XCloseDisplay(impl_->display);
}

void LinuxKeyGrabber::set_pressed_handler(std::function<void()> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

// From another thread the work is queued on the default main context and the caller blocks for the
// answer, so it must not hold a lock the main thread needs meanwhile.
Status LinuxKeyGrabber::grab(const KeyChord& chord) {
  if (std::this_thread::get_id() == main_thread_) return grab_here(chord);
  std::promise<Status> done;
  auto result = done.get_future();
  struct Job {
    LinuxKeyGrabber* self;
    KeyChord chord;
    // Points into the waiting caller's stack frame, which stays alive because result.get() returns
    // only once the value is set.
    std::promise<Status>* done;
  };
  g_main_context_invoke(
      nullptr,
      +[](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        job->done->set_value(job->self->grab_here(job->chord));
        delete job;
        return G_SOURCE_REMOVE;
      },
      new Job{this, chord, &done});
  return result.get();
}

void LinuxKeyGrabber::ungrab(const KeyChord& chord) {
  if (std::this_thread::get_id() == main_thread_) return ungrab_here(chord);
  std::promise<void> done;
  auto result = done.get_future();
  struct Job {
    LinuxKeyGrabber* self;
    KeyChord chord;
    std::promise<void>* done;
  };
  g_main_context_invoke(
      nullptr,
      +[](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        job->self->ungrab_here(job->chord);
        job->done->set_value();
        delete job;
        return G_SOURCE_REMOVE;
      },
      new Job{this, chord, &done});
  result.get();
}

Status LinuxKeyGrabber::grab_here(const KeyChord& chord) {
  Display* display = impl_->display;
  if (display == nullptr) return fail(AppError::other("no X display to register the hotkey on"));
  const KeySym sym = keysym_for(chord.key);
  // XKeysymToKeycode returns 0 when no key of the current layout produces the keysym, so both
  // failures meet in the check below.
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
  if (code == 0) return fail(AppError::other("the key " + chord.key + " is not on this keyboard"));
  const unsigned modifiers = modifiers_of(chord);
  const Window root = DefaultRootWindow(display);

  // Errors from earlier requests are delivered to the previous handler here, so they cannot be
  // mistaken for a failure of this grab.
  XSync(display, False);
  g_last_x_error = 0;
  XErrorHandler previous = XSetErrorHandler(record_x_error);
  for (unsigned lock : kLockVariants)
    XGrabKey(display, code, modifiers | lock, root, True, GrabModeAsync, GrabModeAsync);
  // XGrabKey gets no reply, and a refusal arrives later as an error event. This round trip brings
  // it in while record_x_error is still installed.
  XSync(display, False);
  XSetErrorHandler(previous);
  if (g_last_x_error != 0) {
    // One refused variant fails the whole chord. Those that did succeed are released, so the
    // hotkey never works only under some lock states. Ungrabbing a variant that was not obtained
    // has no effect.
    for (unsigned lock : kLockVariants) XUngrabKey(display, code, modifiers | lock, root);
    XSync(display, False);
    const std::string reason = g_last_x_error == BadAccess ? "the hotkey is already taken by another program"
                                                           : "the X server refused the key grab";
    return fail(AppError::other(reason));
  }
  // Recorded only after all variants succeeded; read_events ignores presses that match no entry.
  impl_->grabbed.push_back({code, modifiers});
  return {};
}

void LinuxKeyGrabber::ungrab_here(const KeyChord& chord) {
  Display* display = impl_->display;
  if (display == nullptr) return;
  const KeySym sym = keysym_for(chord.key);
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
  const unsigned modifiers = modifiers_of(chord);
  const Window root = DefaultRootWindow(display);
  for (unsigned lock : kLockVariants) XUngrabKey(display, code, modifiers | lock, root);
  // Waits until the server has processed the releases, so the key is free for other programs when
  // this returns.
  XSync(display, False);
  std::erase_if(impl_->grabbed,
                [&](const Impl::Grabbed& g) { return g.code == code && g.modifiers == modifiers; });
}

}  // namespace tovik
