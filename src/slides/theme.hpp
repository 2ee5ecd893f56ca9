// The Theme record (palette, typography, spacing, decoration) and its JSON forms: read from a theme
// file's text or a parsed argument, written pretty for files and compact for results.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/json.hpp"

namespace tovik {

enum class TitleAccent { none, underline, accent_block, left_bar };

// Plain values; copy freely.
struct Palette {
  std::string bg;
  std::string fg;
  std::string muted;
  std::string primary;
  std::string accent;
  std::string success;
  std::string warn;
  std::string error;
  std::optional<std::string> bg_alt;
  bool operator==(const Palette&) const = default;
};

struct Typography {
  std::string heading_font;
  std::string body_font;
  std::string mono_font;
  float scale = 1.0f;
  std::uint16_t heading_weight = 700;
  std::uint16_t body_weight = 400;
  bool operator==(const Typography&) const = default;
};

struct Spacing {
  float slide_padding_pct = 0.0f;
  float block_gap_pct = 0.0f;
  float radius_px = 0.0f;
  bool operator==(const Spacing&) const = default;
};

struct Decoration {
  TitleAccent title_accent = TitleAccent::none;
  bool footer_rule = false;
  bool page_numbers = false;
  std::optional<std::string> logo_url;
  bool operator==(const Decoration&) const = default;
};

struct Theme {
  std::string id;
  std::string name;
  std::string description;
  bool built_in = false;
  Palette palette;
  Typography typography;
  Spacing spacing;
  Decoration decoration;
  bool operator==(const Theme&) const = default;
};

// Reads a whole theme file; errors end with " at line L column C". Numbers that do not fit a 32-bit
// float (and so could not be written back) are refused.
std::expected<Theme, std::string> theme_from_json(std::string_view text);
// The same rules for a parsed value; errors carry no position.
std::expected<Theme, std::string> theme_from_value(const Json& value);

Json theme_to_value(const Theme& theme);
// The theme file's text: two-space indent, no line break at the end.
std::string theme_to_json_pretty(const Theme& theme);

}  // namespace tovik
