// Accelerator parsing: modifier words, the main-key names and the three descriptions of a fault.
#include "shortcut/accelerator.hpp"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "core/text.hpp"

namespace tovik {
namespace {

// Turns hotkey text into a chord of modifier flags plus one main key. The text is cut at its plus
// signs, then the pieces are taken from left to right: each is lower-cased and tried first as a
// modifier word, then as a main key. Both lookups compare against lower-case spellings, so they
// depend on that lowering. The first faulty piece ends the parse with a text for the user, and no
// state outlives a call.
enum class Modifier { ctrl, shift, alt, super };

// An empty result is no error here: it tells parse_accelerator to try the token as a main key.
std::optional<Modifier> modifier_of(std::string_view lower) {
  static constexpr std::array<std::pair<std::string_view, Modifier>, 12> kWords{{
      {"alt", Modifier::alt},
      {"option", Modifier::alt},
      {"ctrl", Modifier::ctrl},
      {"control", Modifier::ctrl},
      {"shift", Modifier::shift},
      {"super", Modifier::super},
      {"cmd", Modifier::super},
      {"command", Modifier::super},
      // The "Cmd or Ctrl" words mean the Control key on every platform but macOS.
      {"cmdorctrl", Modifier::ctrl},
      {"cmdorcontrol", Modifier::ctrl},
      {"commandorctrl", Modifier::ctrl},
      {"commandorcontrol", Modifier::ctrl},
  }};
  for (const auto& [word, modifier] : kWords) {
    if (word == lower) return modifier;
  }
  return std::nullopt;
}

// Main keys other than letters, digits and function keys: accepted spellings (lower case) and the
// canonical name.
constexpr std::pair<std::string_view, std::string_view> kNamedKeys[] = {
    {"space", "Space"},
    {"enter", "Enter"},
    {"return", "Enter"},
    {"tab", "Tab"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"up", "ArrowUp"},
    {"arrowup", "ArrowUp"},
    {"down", "ArrowDown"},
    {"arrowdown", "ArrowDown"},
    {"left", "ArrowLeft"},
    {"arrowleft", "ArrowLeft"},
    {"right", "ArrowRight"},
    {"arrowright", "ArrowRight"},
    {"printscreen", "PrintScreen"},
    {"scrolllock", "ScrollLock"},
    {"pause", "Pause"},
    {"numlock", "NumLock"},
    {"capslock", "CapsLock"},
    {"backquote", "Backquote"},
    {"`", "Backquote"},
    {"minus", "Minus"},
    {"-", "Minus"},
    {"equal", "Equal"},
    {"=", "Equal"},
    {"bracketleft", "BracketLeft"},
    {"[", "BracketLeft"},
    {"bracketright", "BracketRight"},
    {"]", "BracketRight"},
    {"backslash", "Backslash"},
    {"\\", "Backslash"},
    {"semicolon", "Semicolon"},
    {";", "Semicolon"},
    {"quote", "Quote"},
    {"'", "Quote"},
    {"comma", "Comma"},
    {",", "Comma"},
    {"period", "Period"},
    {".", "Period"},
    {"slash", "Slash"},
    {"/", "Slash"},
    {"plus", "Plus"},
    {"numpadadd", "NumpadAdd"},
    {"numpadsubtract", "NumpadSubtract"},
    {"numpadmultiply", "NumpadMultiply"},
    {"numpaddivide", "NumpadDivide"},
    {"numpaddecimal", "NumpadDecimal"},
    {"numpadenter", "NumpadEnter"},
    {"numpadequal", "NumpadEqual"},
    {"audiovolumeup", "AudioVolumeUp"},
    {"audiovolumedown", "AudioVolumeDown"},
    {"audiovolumemute", "AudioVolumeMute"},
    {"mediaplaypause", "MediaPlayPause"},
};

// Tries letters and digits, numpad digits, function keys and at last the name table. Expects lower
// case and returns the canonical name, so "a" and "keya" both give "A".
std::optional<std::string> main_key_of(std::string_view lower) {
  // Letters and digits, also in their "KeyA" / "Digit1" / "Numpad1" spellings.
  std::string_view rest = lower;
  // The exact lengths keep longer words whole: "keya" is cut to "a", "keyab" is not. Later steps
  // look at `lower` again, so a cut that leads nowhere does no harm.
  if (rest.size() == 4 && rest.starts_with("key")) rest.remove_prefix(3);
  if (rest.size() == 6 && rest.starts_with("digit")) rest.remove_prefix(5);
  if (rest.size() == 1 && rest[0] >= 'a' && rest[0] <= 'z')
    return std::string(1, static_cast<char>(rest[0] - 'a' + 'A'));
  if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') return std::string(rest);
  // A numpad digit keeps its own name: "numpad1" gives "Numpad1", a different key from "1".
  if (lower.size() == 7 && lower.starts_with("numpad") && lower[6] >= '0' && lower[6] <= '9') {
    return "Numpad" + std::string(1, lower[6]);
  }
  // F1 to F24.
  if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
    // A lone "f" has already returned as a letter, so one or two characters follow here and n
    // cannot exceed 99.
    int n = 0;
    for (char c : lower.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // Testing the first digit refuses leading zeros: "f05" gives n = 5 but is turned away, "f12"
    // becomes "F12", and "f25" is out of range.
    if (lower[1] != '0' && n >= 1 && n <= 24) return "F" + std::to_string(n);
    return std::nullopt;
  }
  for (const auto& [spelling, name] : kNamedKeys) {
    if (spelling == lower) return std::string(name);
  }
  return std::nullopt;
}

// Shared by the three faults of order and count: a modifier after the key, a second key, and no
// key.
std::string invalid_format(std::string_view text) {
  return "Invalid hotkey format: \"" + std::string(text) +
         "\"; a hotkey has its modifiers first and only one main key, for example: Shift + Alt + K";
}

}  // namespace

// Every plus sign separates, so the plus key itself can only be written by name: "Ctrl+Plus"
// parses, while "Ctrl++" yields empty tokens and fails.
std::expected<KeyChord, std::string> parse_accelerator(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  while (true) {
    const auto plus = text.find('+', start);
    // When no plus sign is left, npos as the length takes the rest of the text. Empty input still
    // gives one empty token, which the loop below refuses.
    tokens.push_back(
        trim_white_space(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }

  KeyChord chord;
  bool have_key = false;
  for (std::string_view token : tokens) {
    if (token.empty()) return std::unexpected("Found empty token while parsing hotkey: " + std::string(text));
    const std::string lower = ascii_lower(token);
    // Repeating a modifier only sets its flag again, so "Ctrl+Ctrl+K" equals "Ctrl+K".
    if (auto modifier = modifier_of(lower)) {
      if (have_key) return std::unexpected(invalid_format(text));
      switch (*modifier) {
        case Modifier::ctrl:
          chord.ctrl = true;
          break;
        case Modifier::shift:
          chord.shift = true;
          break;
        case Modifier::alt:
          chord.alt = true;
          break;
        case Modifier::super:
          chord.super = true;
          break;
      }
      continue;
    }
    // Checked before the lookup, so in "A+Foo" the complaint is about the format and not about the
    // unknown name.
    if (have_key) return std::unexpected(invalid_format(text));
    auto key = main_key_of(lower);
    if (!key)
      return std::unexpected("Couldn't recognize \"" + std::string(token) + "\" as a valid key for hotkey");
    chord.key = std::move(*key);
    have_key = true;
  }
  // Reached without a key when the text holds modifiers alone, such as "Ctrl+Shift".
  if (!have_key) return std::unexpected(invalid_format(text));
  return chord;
}

}  // namespace tovik
