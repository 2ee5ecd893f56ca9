// Custom theme files and the colour rules they must meet.
#include "slides/custom_themes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <vector>

#include "core/fs.hpp"
#include "core/hex.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "slides/builtin_themes.hpp"
#include "slides/folder_lock.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "tovik_lib::slides::themes";
constexpr float kMinContrast = 4.5f;
// Lengths in characters. An id names a file, so it stays well inside a file name's 255 bytes; the texts
// are shown in the theme gallery; colours and font stacks go into style values.
constexpr std::size_t kIdCap = 64;
constexpr std::size_t kNameCap = 100;
constexpr std::size_t kDescriptionCap = 280;
constexpr std::size_t kColourCap = 100;
constexpr std::size_t kFontCap = 300;
constexpr std::size_t kLogoUrlCap = 2048;

// The numbers a theme may hold. They become style values: a negative padding, a scale of zero or a
// radius of 2^64 pixels would only break the slide, so what no slide can use is refused on saving.
struct NumberRange {
  std::string_view what;
  float value;
  float low;
  float high;
};
constexpr float kMinScale = 0.25f;
constexpr float kMaxScale = 4.0f;
constexpr float kMaxPaddingPct = 40.0f;  // of each side: a fifth of the slide is left at the least
constexpr float kMaxGapPct = 20.0f;
constexpr float kMaxRadiusPx = 200.0f;
constexpr float kMinWeight = 1.0f;  // the CSS range of font weights
constexpr float kMaxWeight = 1000.0f;

fs::path theme_dir(const fs::path& config_dir) {
  return config_dir / "slide_themes";
}

// A number in its shortest form ("0.25", "40"), whatever the process locale says.
std::string shown_number(float value) {
  char shown[32];
  auto [end, ec] = std::to_chars(shown, shown + sizeof shown, value, std::chars_format::general, 6);
  return ec == std::errc() ? std::string(shown, end) : std::string("?");
}

float linear_channel(std::uint8_t value) {
  const float c = static_cast<float>(value) / 255.0f;
  if (c <= 0.03928f) return c / 12.92f;
  return std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// The first text of the theme that is too long, holds a control character or is not UTF-8.
std::optional<std::string> text_fault(const Theme& theme) {
  struct Field {
    std::string_view what;
    const std::string* text;
    std::size_t cap;
  };
  const Palette& p = theme.palette;
  const Typography& t = theme.typography;
  std::vector<Field> fields = {
      {"name", &theme.name, kNameCap},
      {"description", &theme.description, kDescriptionCap},
      {"palette.bg", &p.bg, kColourCap},
      {"palette.fg", &p.fg, kColourCap},
      {"palette.muted", &p.muted, kColourCap},
      {"palette.primary", &p.primary, kColourCap},
      {"palette.accent", &p.accent, kColourCap},
      {"palette.success", &p.success, kColourCap},
      {"palette.warn", &p.warn, kColourCap},
      {"palette.error", &p.error, kColourCap},
      {"typography.heading_font", &t.heading_font, kFontCap},
      {"typography.body_font", &t.body_font, kFontCap},
      {"typography.mono_font", &t.mono_font, kFontCap},
  };
  if (p.bg_alt) fields.push_back({"palette.bg_alt", &*p.bg_alt, kColourCap});
  if (theme.decoration.logo_url)
    fields.push_back({"decoration.logo_url", &*theme.decoration.logo_url, kLogoUrlCap});
  for (const Field& field : fields) {
    if (auto fault = plain_text_fault(*field.text, field.what, field.cap)) return fault;
  }
  return std::nullopt;
}

// The first colour or number of the theme that no slide can use: every palette entry must be a hex colour
// (an empty bg_alt stands for none, as the slide view reads it), and the numbers must lie in their ranges.
std::optional<std::string> value_fault(const Theme& theme) {
  const Palette& p = theme.palette;
  const std::pair<std::string_view, const std::string*> colours[] = {
      {"palette.muted", &p.muted},     {"palette.primary", &p.primary}, {"palette.accent", &p.accent},
      {"palette.success", &p.success}, {"palette.warn", &p.warn},       {"palette.error", &p.error}};
  for (const auto& [what, text] : colours) {
    if (!parse_hex_colour(*text)) return std::string(what) + " is not a hex colour";
  }
  if (p.bg_alt && !p.bg_alt->empty() && !parse_hex_colour(*p.bg_alt))
    return "palette.bg_alt is not a hex colour";
  const Typography& t = theme.typography;
  const Spacing& sp = theme.spacing;
  const NumberRange numbers[] = {
      {"typography.scale", t.scale, kMinScale, kMaxScale},
      {"typography.heading_weight", static_cast<float>(t.heading_weight), kMinWeight, kMaxWeight},
      {"typography.body_weight", static_cast<float>(t.body_weight), kMinWeight, kMaxWeight},
      {"spacing.slide_padding_pct", sp.slide_padding_pct, 0.0f, kMaxPaddingPct},
      {"spacing.block_gap_pct", sp.block_gap_pct, 0.0f, kMaxGapPct},
      {"spacing.radius_px", sp.radius_px, 0.0f, kMaxRadiusPx},
  };
  for (const NumberRange& n : numbers) {
    // Written so that NaN fails too.
    if (!(n.value >= n.low && n.value <= n.high)) {
      return std::string(n.what) + " must be a number from " + shown_number(n.low) + " to " +
             shown_number(n.high);
    }
  }
  return std::nullopt;
}

struct CustomThemeFile {
  fs::path path;
  Theme theme;  // built_in false
};

// The theme files in listing order: extension exactly ".json" and content that reads as a theme. Files
// that do not are skipped with a warning.
std::vector<CustomThemeFile> custom_theme_files(const fs::path& config_dir) {
  std::vector<CustomThemeFile> files;
  std::error_code ec;
  fs::directory_iterator it(theme_dir(config_dir), ec);
  if (ec) return files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (path.extension() != ".json") continue;
    auto text = read_file_bytes(path);
    std::expected<Theme, std::string> theme =
        text ? theme_from_json(*text) : std::unexpected(app_error_fmt(text.error()));
    if (!theme) {
      log_warn(kLogTarget, "skipping invalid custom theme",
               {{"path", path_to_utf8(path)}, {"error", theme.error()}});
      continue;
    }
    theme->built_in = false;
    files.push_back(CustomThemeFile{path, std::move(*theme)});
  }
  return files;
}

// A theme file that is not this theme (it does not read, or holds another id) would vanish under the new
// one without a word; it is kept beside it as {id}.json.bad instead, as the deck store keeps deck files.
void keep_bad_theme_file(const fs::path& target, std::string_view id) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(target, ec))) return;
  auto text = read_file_bytes(target);
  if (!text) return;  // unreadable: the write that follows fails the same way and keeps it
  auto stored = theme_from_json(*text);
  if (stored && stored->id == id) return;
  if (auto kept = set_aside_as_bad(target); !kept) {
    log_warn(kLogTarget, "could not keep the unreadable custom theme file",
             {{"error", app_error_fmt(kept.error())}});
  } else {
    log_warn(kLogTarget, "custom theme file does not read as its theme; kept as .bad",
             {{"path", path_to_utf8(*kept)}, {"error", stored ? "it holds another id" : stored.error()}});
  }
}

}  // namespace

Status check_theme_id(std::string_view id) {
  if (id.empty()) return fail(AppError::other("custom theme id is empty"));
  for (unsigned char c : id) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return fail(AppError::other("custom theme id must be ascii alphanumeric / dash / underscore"));
  }
  return {};
}

std::optional<std::array<std::uint8_t, 3>> parse_hex_colour(std::string_view text) {
  std::string_view rest = trim_white_space(text);
  while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  std::string six;
  if (rest.size() == 3) {
    for (char c : rest) six += std::string(2, c);
  } else if (rest.size() == 6 || rest.size() == 8) {
    six = std::string(rest.substr(0, 6));
  } else {
    return std::nullopt;
  }
  std::array<std::uint8_t, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto channel = hex_byte_value(six[2 * i], six[2 * i + 1]);
    if (!channel) return std::nullopt;
    rgb[i] = *channel;
  }
  return rgb;
}

float relative_luminance(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  float sum = 0.2126f * linear_channel(red);
  sum = sum + 0.7152f * linear_channel(green);
  sum = sum + 0.0722f * linear_channel(blue);
  return sum;
}

float contrast_ratio(float luminance_a, float luminance_b) {
  const float lighter = std::max(luminance_a, luminance_b);
  const float darker = std::min(luminance_a, luminance_b);
  return (lighter + 0.05f) / (darker + 0.05f);
}

Result<Theme> save_custom_theme(const fs::path& config_dir, const Theme& theme) {
  if (auto checked = check_theme_id(theme.id); !checked) return std::unexpected(checked.error());
  if (theme.id.size() > kIdCap) {
    return fail(AppError::other("custom theme id must be at most " + std::to_string(kIdCap) + " characters"));
  }
  if (is_built_in_theme_id(theme.id)) {
    return fail(AppError::other("id '" + theme.id + "' clashes with a built-in theme; pick another id"));
  }
  if (auto fault = text_fault(theme)) return fail(AppError::other("invalid theme: " + *fault));
  auto bg = parse_hex_colour(theme.palette.bg);
  if (!bg) return fail(AppError::other("invalid theme: palette.bg is not a hex colour"));
  auto fg = parse_hex_colour(theme.palette.fg);
  if (!fg) return fail(AppError::other("invalid theme: palette.fg is not a hex colour"));
  const float ratio = contrast_ratio(relative_luminance((*bg)[0], (*bg)[1], (*bg)[2]),
                                     relative_luminance((*fg)[0], (*fg)[1], (*fg)[2]));
  if (ratio < kMinContrast) {
    // to_chars, unlike printf, writes a decimal point whatever the process locale says.
    char shown[32];
    auto [end, ec] = std::to_chars(shown, shown + sizeof shown, ratio, std::chars_format::fixed, 2);
    const std::string ratio_text = ec == std::errc() ? std::string(shown, end) : std::string("?");
    return fail(AppError::other("invalid theme: palette.bg vs palette.fg contrast ratio " + ratio_text +
                                " is below WCAG AA (4.5)"));
  }
  if (auto fault = value_fault(theme)) return fail(AppError::other("invalid theme: " + *fault));
  const fs::path dir = theme_dir(config_dir);
  if (auto made = create_dirs(dir); !made) return std::unexpected(made.error());
  Theme stored = theme;
  stored.built_in = false;
  const fs::path target = dir / (stored.id + ".json");
  auto held = lock_folder(dir);
  keep_bad_theme_file(target, stored.id);
  // Through a temporary file: a failed overwrite must not destroy the theme saved before.
  if (auto written = write_atomic(target, theme_to_json_pretty(stored)); !written) {
    return std::unexpected(written.error());
  }
  return stored;
}

std::vector<Theme> list_themes(const fs::path& config_dir) {
  std::vector<Theme> themes = built_in_themes();
  for (CustomThemeFile& file : custom_theme_files(config_dir)) {
    auto same =
        std::find_if(themes.begin(), themes.end(), [&](const Theme& t) { return t.id == file.theme.id; });
    if (same != themes.end()) {
      *same = std::move(file.theme);
    } else {
      themes.push_back(std::move(file.theme));
    }
  }
  return themes;
}

Status delete_custom_theme(const fs::path& config_dir, std::string_view id) {
  const bool built_in = is_built_in_theme_id(id);
  if (!built_in) {
    if (auto checked = check_theme_id(id); !checked) return checked;
  }
  // A theme is found by the id its file holds, whatever the file is called, as the list finds it; every
  // file holding the id goes, or the list would go on showing the next one.
  auto held = lock_folder(theme_dir(config_dir));
  std::vector<fs::path> holding;
  for (const CustomThemeFile& file : custom_theme_files(config_dir)) {
    if (file.theme.id == id) holding.push_back(file.path);
  }
  // A file holding a built-in id hides that built-in in the list; removing it brings the built-in back.
  if (built_in && holding.empty())
    return fail(AppError::other("cannot delete built-in theme '" + std::string(id) + "'"));
  for (const fs::path& path : holding) {
    std::error_code ec;
    if (!fs::remove(path, ec) && ec) return fail(io_error("remove", path, ec));
  }
  return {};
}

}  // namespace tovik
