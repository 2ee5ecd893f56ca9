// The built-in themes' values.
#include "slides/builtin_themes.hpp"

#include <string>
#include <utility>

namespace tovik {
namespace {

// Builds the eight themes and answers whether an id is one of theirs. The rows in built_in_themes
// hold the values, and make_theme turns each row into a Theme. The font lists here are shared by
// the rows, so changing one changes every theme that uses it. The ids are written out twice, in
// the rows and in is_built_in_theme_id, so adding, renaming or removing a theme means editing both
// places.
const char* const kSans = "Inter, ui-sans-serif, system-ui, -apple-system, 'Segoe UI', Roboto, sans-serif";
// Families stand in order of preference, as in CSS, ending with a generic one so text still has a
// font when none of the named ones is installed. Names with a space carry single quotes inside the
// list.
const char* const kSerif = "'Playfair Display', Georgia, 'Times New Roman', serif";
// All eight themes use this list, so an edit here reaches each of them.
const char* const kMono = "'JetBrains Mono', Consolas, ui-monospace, monospace";

// The strings and larger groups are taken by value and moved on, so a temporary built from the
// literals in a row is not copied again here.
Theme make_theme(std::string id, std::string name, std::string description, Palette palette,
                 Typography typography, Spacing spacing, Decoration decoration) {
  // Values are matched to Theme by position, so a change in the order of its members must be
  // repeated here. The fourth value, true, is the one no row passes, which makes it the same for
  // all of them.
  return Theme{std::move(id),         std::move(name), std::move(description), true, std::move(palette),
               std::move(typography), spacing,         std::move(decoration)};
}

}  // namespace

std::vector<Theme> built_in_themes() {
  // The braces form an initializer_list, whose elements are const, so each finished Theme is
  // copied into the vector. Row order is the order callers get, and the default theme stands
  // first.
  return {
      make_theme("minimal-light", "Minimal Light", "White canvas, charcoal text, single accent. The default.",
                 Palette{"#ffffff", "#0f172a", "#64748b", "#0f172a", "#2563eb", "#16a34a", "#d97706",
                         "#dc2626", "#f1f5f9"},
                 Typography{kSans, kSans, kMono, 1.0f, 700, 400}, Spacing{6.0f, 2.5f, 12.0f},
                 Decoration{TitleAccent::underline, true, true, std::nullopt}),
      make_theme("minimal-dark", "Minimal Dark", "Graphite canvas, off-white text, neon accent.",
                 Palette{"#0b0f17", "#e2e8f0", "#94a3b8", "#e2e8f0", "#22d3ee", "#4ade80", "#fbbf24",
                         "#f87171", "#111826"},
                 Typography{kSans, kSans, kMono, 1.0f, 700, 400}, Spacing{6.0f, 2.5f, 12.0f},
                 Decoration{TitleAccent::underline, true, true, std::nullopt}),
      make_theme("editorial", "Editorial", "Serif headings, wide margins, magazine feel.",
                 Palette{"#fafaf6", "#1a1a1a", "#6b6b6b", "#1a1a1a", "#7a1f1f", "#2f7d32", "#a85d00",
                         "#a01818", "#efece2"},
                 Typography{kSerif, kSans, kMono, 1.05f, 800, 400}, Spacing{8.0f, 3.0f, 4.0f},
                 Decoration{TitleAccent::accent_block, true, true, std::nullopt}),
      make_theme("corporate-blue", "Corporate Blue", "Navy + steel + thin rules. The boardroom look.",
                 Palette{"#ffffff", "#0c2340", "#5e7088", "#0c2340", "#1f6feb", "#1d7a4a", "#b35900",
                         "#a72020", "#eef3fb"},
                 Typography{kSans, kSans, kMono, 1.0f, 700, 400}, Spacing{6.0f, 2.5f, 6.0f},
                 Decoration{TitleAccent::left_bar, true, true, std::nullopt}),
      make_theme("vibrant-pitch", "Vibrant Pitch",
                 "Saturated accent, bold sans, high contrast — startup pitch deck.",
                 Palette{"#ffffff", "#111111", "#555555", "#111111", "#ff4f00", "#00b96b", "#ffaa00",
                         "#e23636", "#ffe8de"},
                 Typography{kSans, kSans, kMono, 1.1f, 900, 500}, Spacing{5.5f, 2.8f, 18.0f},
                 Decoration{TitleAccent::accent_block, false, true, std::nullopt}),
      make_theme("academic", "Academic", "Restrained, citation-heavy footers, monospace numbers.",
                 Palette{"#ffffff", "#1f1f1f", "#666666", "#1f1f1f", "#1d4380", "#2a7a3a", "#9b6a00",
                         "#a01818", "#f4f4f0"},
                 Typography{kSerif, kSerif, kMono, 0.98f, 700, 400}, Spacing{7.0f, 2.6f, 2.0f},
                 Decoration{TitleAccent::underline, true, true, std::nullopt}),
      make_theme("warm-story", "Warm Story",
                 "Cream canvas, terracotta accent, rounded shapes — workshop style.",
                 Palette{"#fff8ef", "#2b1d12", "#7c6555", "#2b1d12", "#c0563b", "#3f7d4f", "#c08a2e",
                         "#a83e2a", "#f6e7d3"},
                 Typography{kSerif, kSans, kMono, 1.0f, 700, 400}, Spacing{6.5f, 2.8f, 20.0f},
                 Decoration{TitleAccent::accent_block, false, false, std::nullopt}),
      make_theme("cyber", "Cyber", "Dark with neon gradients, bold headings — for tech demos.",
                 Palette{"#04060d", "#e6f0ff", "#8aa0c4", "#e6f0ff", "#00ffe0", "#39d98a", "#ffd84d",
                         "#ff4d6d", "#0a1224"},
                 Typography{kSans, kSans, kMono, 1.0f, 800, 400}, Spacing{6.0f, 2.5f, 8.0f},
                 Decoration{TitleAccent::left_bar, false, true, std::nullopt}),
  };
}

bool is_built_in_theme_id(std::string_view id) {
  // The literals become views one at a time, so a lookup allocates nothing and does not build the
  // themes.
  for (std::string_view known : {"minimal-light", "minimal-dark", "editorial", "corporate-blue",
                                 "vibrant-pitch", "academic", "warm-story", "cyber"}) {
    // Both length and characters must agree: "cyber" matches, while "Cyber", "cyber " and "cyb" do
    // not.
    if (known == id) return true;
  }
  // An empty id ends here too, since no known id is empty.
  return false;
}

}  // namespace tovik
