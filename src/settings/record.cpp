// Defaults and the deep copy of the settings record.
#include "settings/record.hpp"

#include "core/text.hpp"
#include "settings/default_theme.hpp"

namespace tovik {

std::string_view ui_theme_name(UiTheme theme) {
  switch (theme) {
    case UiTheme::system:
      return "system";
    case UiTheme::light:
      return "light";
    case UiTheme::dark:
      return "dark";
  }
  return "system";
}

std::optional<std::string> unknown_provider_text(std::string_view name) {
  std::string expected;
  for (std::string_view known : kProviderNames) {
    if (known == name) return std::nullopt;
    expected += expected.empty() ? "`" : ", `";
    expected += known;
    expected += '`';
  }
  // A long name is shown cut short: the refusal need not carry megabytes of it back.
  constexpr std::size_t kShown = 64;
  const std::string_view shown = truncate_chars(name, kShown);
  return "unknown variant `" + std::string(shown) + (shown.size() < name.size() ? "\u2026" : "") +
         "`, expected one of " + expected;
}

SlideSettings slide_settings_default() {
  SlideSettings slides;
  slides.default_theme_id = default_theme_id();
  return slides;
}

Settings settings_default() {
  Settings settings;
  settings.slides = slide_settings_default();
  return settings;
}

// std::string copies own their bytes, so a member-wise copy already shares nothing.
Settings settings_clone(const Settings& settings) {
  return settings;
}

}  // namespace tovik
