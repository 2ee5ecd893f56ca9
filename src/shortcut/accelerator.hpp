// The accelerator text of the quick-ask hotkey ("CmdOrCtrl+Shift+Space") read into a key chord.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/hotkey.hpp"

namespace tovik {

// Tokens joined by "+", white space around each ignored, letters matched without regard to case;
// modifiers first, then exactly one main key (or the main key alone). The error is the description the
// user sees inside "invalid shortcut '{}': {}".
std::expected<KeyChord, std::string> parse_accelerator(std::string_view text);

}  // namespace tovik
