// The accelerator syntax of the quick-ask hotkey: accepted spellings and the three fault descriptions.
#include "shortcut/accelerator.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Feeds hotkey texts to parse_accelerator, which splits them at "+" and yields either a KeyChord
// or a description of the fault. Accepted spellings are compared as whole chords, so a modifier
// set by mistake fails as surely as a missing one. Refused ones are compared by the start of their
// message.
TEST(AcceleratorTest, ReadsModifiersAndOneMainKey) {
  struct Case {
    std::string_view text;
    KeyChord want;
  };
  // Letter case and spaces around tokens do not matter, and a repeated modifier is harmless. Here
  // CmdOrCtrl sets ctrl while Command sets super. Main keys come out in one form, so "KeyQ"
  // becomes "Q" and "/" becomes "Slash", which lets different spellings compare equal.
  const Case cases[] = {
      {"CmdOrCtrl+Shift+Space", {.ctrl = true, .shift = true, .key = "Space"}},
      {"cmdorctrl + shift + space", {.ctrl = true, .shift = true, .key = "Space"}},
      {"  Ctrl+Alt+K  ", {.ctrl = true, .alt = true, .key = "K"}},
      {"F9", {.key = "F9"}},
      {"f24", {.key = "F24"}},
      {"Super+1", {.super = true, .key = "1"}},
      {"Command+Option+comma", {.alt = true, .super = true, .key = "Comma"}},
      {"CommandOrControl+KeyQ", {.ctrl = true, .key = "Q"}},
      {"Control+Shift+Shift+Enter", {.ctrl = true, .shift = true, .key = "Enter"}},
      {"Alt+/", {.alt = true, .key = "Slash"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, c.want);
  }
}

TEST(AcceleratorTest, DescribesEachKindOfFault) {
  struct Case {
    std::string_view text;
    std::string_view want_start;
  };
  // An empty token is reported ahead of the ordering fault: "Ctrl+K+" has a main key followed by
  // more, yet gets the empty-token message. A modifier after the main key, a second main key and a
  // missing main key share the format message. F24 is the last function key accepted, so F25 and
  // F0 count as unknown.
  const Case cases[] = {
      {"Ctrl++K", "Found empty token while parsing hotkey: Ctrl++K"},
      {"+", "Found empty token while parsing hotkey: +"},
      {"Ctrl+K+", "Found empty token while parsing hotkey: Ctrl+K+"},
      {"Ctrl+K+Shift",
       "Invalid hotkey format: \"Ctrl+K+Shift\"; a hotkey has its modifiers first and only one "
       "main key, for example: Shift + Alt + K"},
      {"Ctrl+Shift", "Invalid hotkey format: \"Ctrl+Shift\""},
      {"K+J", "Invalid hotkey format: \"K+J\""},
      {"Ctrl+Hyper", "Couldn't recognize \"Hyper\" as a valid key for hotkey"},
      {"F25", "Couldn't recognize \"F25\" as a valid key for hotkey"},
      {"F0", "Couldn't recognize \"F0\" as a valid key for hotkey"},
      {"Ctrl+é", "Couldn't recognize \"é\" as a valid key for hotkey"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_accelerator(c.text);
    ASSERT_FALSE(parsed.has_value());
    // Some cases give just the opening of the message, hence the prefix comparison.
    EXPECT_TRUE(parsed.error().starts_with(c.want_start)) << parsed.error();
  }
}

}  // namespace
}  // namespace tovik
