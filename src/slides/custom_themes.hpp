// The user's own slide themes: one file per theme in "slide_themes" under the configuration folder,
// saved after an id and colour-contrast check, listed after the built-ins, deleted by id.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "slides/theme.hpp"

namespace tovik {

// Errors (other) for an empty id and for one with a character other than an ASCII letter or digit, "-"
// and "_": the ids a theme file may be named after.
Status check_theme_id(std::string_view id);
// "#rgb", "#rrggbb" or "#rrggbbaa" (alpha ignored), any number of leading "#", trimmed; else nothing.
std::optional<std::array<std::uint8_t, 3>> parse_hex_colour(std::string_view text);
// WCAG 2.0 relative luminance, 0 to 1, in 32-bit floats.
float relative_luminance(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// (lighter + 0.05) / (darker + 0.05) in 32-bit floats.
float contrast_ratio(float luminance_a, float luminance_b);

// Checks the id (at most 64 characters), the texts (lengths, no control characters) and the bg/fg
// contrast (at least 4.5), then writes slide_themes/{id}.json atomically (a failed overwrite keeps the
// previous file) under the theme folder's lock, so saves of one theme never interleave. A file in the way
// that is not this theme (does not read, or holds another id) is first kept as {id}.json.bad. Returns the
// stored copy, built_in false. Errors: other (id, text and colour texts), io.
Result<Theme> save_custom_theme(const std::filesystem::path& config_dir, const Theme& theme);
// The built-ins, then every readable *.json theme file in listing order; a file whose id is already
// listed takes that place. Unreadable files are skipped with a warning. Never fails.
std::vector<Theme> list_themes(const std::filesystem::path& config_dir);
// Removes every theme file that holds `id` (the id inside the file, as the list reads it, whatever the
// file's name), so the list no longer shows it; for a built-in id that brings the built-in back. other
// for a malformed id and for a built-in id that no file overrides; an id no file holds is no error; io
// when removing fails.
Status delete_custom_theme(const std::filesystem::path& config_dir, std::string_view id);

}  // namespace tovik
