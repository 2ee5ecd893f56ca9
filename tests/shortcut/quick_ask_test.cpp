// The registered-accelerator slot (what is grabbed after each registration) and the press handler.
#include "shortcut/quick_ask.hpp"

#include <gtest/gtest.h>

#include "support/fake_event_sink.hpp"
#include "support/fake_key_grabber.hpp"
#include "support/fake_main_window.hpp"

namespace tovik {
namespace {

// Registers the quick-ask hotkey through a fake grabber and checks which chord is held after each
// attempt. QuickAskHotkey keeps at most one registered chord: a new text is parsed, grabbed and
// then swapped for the old one, so a failed attempt leaves the earlier chord working. A press runs
// the handler installed with set_pressed_handler, which presents the main window and emits an
// event. The last tests call the press handler and the show_quick_ask command directly to compare
// them when there is no window.
const KeyChord kCtrlShiftSpace{.ctrl = true, .shift = true, .key = "Space"};
const KeyChord kAltK{.alt = true, .key = "K"};

TEST(QuickAskHotkeyTest, ReplacingTheAcceleratorReleasesTheOldOne) {
  FakeKeyGrabber grabber;
  QuickAskHotkey hotkey(grabber);
  ASSERT_TRUE(hotkey.register_quick_ask_hotkey("CmdOrCtrl+Shift+Space"));
  ASSERT_TRUE(hotkey.register_quick_ask_hotkey(" alt + k "));
  // grabbed() lists what is held now, while ungrabbed() lists what was let go, so together they
  // show that the swap left nothing behind.
  EXPECT_EQ(grabber.grabbed(), std::vector<KeyChord>{kAltK});
  EXPECT_EQ(grabber.ungrabbed(), std::vector<KeyChord>{kCtrlShiftSpace});
  EXPECT_EQ(hotkey.registered(), kAltK);
}

TEST(QuickAskHotkeyTest, EmptyTextLeavesNoHotkey) {
  // Text of spaces alone counts as empty. Both forms succeed and clear the slot, which makes empty
  // text the way to switch the hotkey off.
  for (std::string_view empty : {"", "   "}) {
    SCOPED_TRACE(empty);
    FakeKeyGrabber grabber;
    QuickAskHotkey hotkey(grabber);
    ASSERT_TRUE(hotkey.register_quick_ask_hotkey("CmdOrCtrl+Shift+Space"));
    EXPECT_TRUE(hotkey.register_quick_ask_hotkey(empty).has_value());
    EXPECT_TRUE(grabber.grabbed().empty());
    EXPECT_FALSE(hotkey.registered().has_value());
  }
}

// The new accelerator is read and grabbed before the old one is let go: a refusal keeps the hotkey that
// works.
TEST(QuickAskHotkeyTest, InvalidOrRefusedKeepsThePreviousHotkey) {
  struct Case {
    std::string_view accelerator;
    bool refuse;
    std::string_view want_error_start;
  };
  // The message quotes the trimmed text: " Ctrl++K " appears as 'Ctrl++K'. The third case parses
  // well and fails at the grab, so its message starts with "register:" instead.
  const Case cases[] = {
      {"Ctrl+Shift", false, "invalid shortcut 'Ctrl+Shift': Invalid hotkey format"},
      {" Ctrl++K ", false, "invalid shortcut 'Ctrl++K': Found empty token while parsing hotkey: Ctrl++K"},
      {"Alt+K", true, "register: key already grabbed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accelerator);
    FakeKeyGrabber grabber;
    QuickAskHotkey hotkey(grabber);
    ASSERT_TRUE(hotkey.register_quick_ask_hotkey("CmdOrCtrl+Shift+Space"));
    // Armed after the first registration because the refusal applies to the next grab; earlier, it
    // would hit the setup.
    if (c.refuse) grabber.refuse_next_grab("key already grabbed");
    auto result = hotkey.register_quick_ask_hotkey(c.accelerator);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with(c.want_error_start)) << result.error();
    EXPECT_EQ(grabber.grabbed(), std::vector<KeyChord>{kCtrlShiftSpace});
    // Releasing the old chord and grabbing it again would end in the same held state, so the empty
    // release list is what proves it was never let go.
    EXPECT_TRUE(grabber.ungrabbed().empty());
    EXPECT_EQ(hotkey.registered(), kCtrlShiftSpace);
  }
}

// The comparison is between parsed chords, not texts. Grabbing before releasing would otherwise
// ask for a chord that is already held.
TEST(QuickAskHotkeyTest, TheChordAlreadyHeldIsKeptAsItIs) {
  FakeKeyGrabber grabber;
  QuickAskHotkey hotkey(grabber);
  ASSERT_TRUE(hotkey.register_quick_ask_hotkey("CmdOrCtrl+Shift+Space"));
  // Another spelling of the same chord: nothing is grabbed twice or let go.
  ASSERT_TRUE(hotkey.register_quick_ask_hotkey("ctrl+shift+space"));
  EXPECT_EQ(grabber.grabbed(), std::vector<KeyChord>{kCtrlShiftSpace});
  EXPECT_TRUE(grabber.ungrabbed().empty());
}

TEST(QuickAskHotkeyTest, SetHotkeyGivesKindOtherWithTheBareText) {
  FakeKeyGrabber grabber;
  QuickAskHotkey hotkey(grabber);
  auto set = hotkey.set_hotkey("Ctrl+Shift");
  ASSERT_FALSE(set.has_value());
  EXPECT_EQ(app_error_kind(set.error()), "other");
  // The formatted text begins with the message itself, with no kind prefix such as the "keyring
  // error: " that keyring errors carry.
  EXPECT_TRUE(app_error_fmt(set.error()).starts_with("invalid shortcut 'Ctrl+Shift': "))
      << app_error_fmt(set.error());
}

TEST(QuickAskHotkeyTest, PressPresentsTheWindowThenOpensQuickAsk) {
  FakeKeyGrabber grabber;
  QuickAskHotkey hotkey(grabber);
  FakeEventSink events;
  FakeMainWindow window;
  // The handler captures the window and the sink by reference, so a press is valid just while both
  // are alive.
  hotkey.set_pressed_handler([&] { on_quick_ask_hotkey(&window, events); });
  ASSERT_TRUE(hotkey.register_quick_ask_hotkey("CmdOrCtrl+Shift+Space"));
  grabber.press();
  grabber.press();
  EXPECT_EQ(window.presented.load(), 2);
  ASSERT_EQ(events.events().size(), 2u);
  EXPECT_EQ(events.events()[0].event, "quick_ask:open");
  // The payload is an empty object, not null.
  EXPECT_EQ(events.events()[0].payload, Json::object());
}

TEST(QuickAskHotkeyTest, WithoutAWindowThePressStillEmitsButTheCommandDoesNot) {
  FakeEventSink events;
  // The hotkey handler accepts a null window and still emits, so the frontend hears of the press.
  on_quick_ask_hotkey(nullptr, events);
  EXPECT_EQ(events.events().size(), 1u);
  EXPECT_EQ(show_quick_ask(nullptr, events), (Json{{"shown", false}}));
  // The count is still 1: without a window the command reports shown as false and emits nothing.
  EXPECT_EQ(events.events().size(), 1u);

  FakeMainWindow window;
  EXPECT_EQ(show_quick_ask(&window, events), (Json{{"shown", true}}));
  EXPECT_EQ(events.events().size(), 2u);
  EXPECT_EQ(window.presented.load(), 1);
}

}  // namespace
}  // namespace tovik
