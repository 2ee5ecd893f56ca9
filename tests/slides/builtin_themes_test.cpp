// The built-in themes: order, flags, written form and their own contrast.
#include "slides/builtin_themes.hpp"

#include <gtest/gtest.h>

#include "slides/custom_themes.hpp"

namespace tovik {
namespace {

// Checks the set of built-in themes: their ids and order, how they are written as JSON, and
// whether their colours meet the contrast limit asked of custom themes. built_in_themes() builds
// the list anew on each call, and the tests pick themes by position, so a change of order breaks
// the written-form checks as well as the id list.
TEST(BuiltinThemesTest, EightFreshThemesInTheirOrder) {
  std::vector<Theme> themes = built_in_themes();
  std::vector<std::string> ids;
  for (const Theme& t : themes) {
    ids.push_back(t.id);
    EXPECT_TRUE(t.built_in);
    EXPECT_FALSE(t.decoration.logo_url.has_value());
    EXPECT_TRUE(is_built_in_theme_id(t.id));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"minimal-light", "minimal-dark", "editorial", "corporate-blue",
                                           "vibrant-pitch", "academic", "warm-story", "cyber"}));
  // Changing one returned list must not show up in the next call.
  themes[0].name = "changed";
  EXPECT_EQ(built_in_themes()[0].name, "Minimal Light");
  // Ids are matched with their case.
  EXPECT_FALSE(is_built_in_theme_id("Minimal-Light"));
}

TEST(BuiltinThemesTest, WrittenFormKeepsShortDecimals) {
  const std::string light = theme_to_json_pretty(built_in_themes()[0]);
  // A whole number keeps its ".0", so the field still reads as a decimal.
  EXPECT_NE(light.find("\"scale\": 1.0,"), std::string::npos);
  EXPECT_NE(light.find("\"bg_alt\": \"#f1f5f9\""), std::string::npos);
  EXPECT_NE(light.find("\"logo_url\": null"), std::string::npos);
  const std::string pitch = to_json_text(theme_to_value(built_in_themes()[4]));
  // A float of 1.1 widened to double would print as 1.100000023841858; the written form must keep
  // the short decimal.
  EXPECT_NE(pitch.find(R"("scale":1.1,)"), std::string::npos) << pitch;
  EXPECT_NE(pitch.find(R"("block_gap_pct":2.8,)"), std::string::npos) << pitch;
  const std::string academic = to_json_text(theme_to_value(built_in_themes()[5]));
  EXPECT_NE(academic.find(R"("scale":0.98,)"), std::string::npos) << academic;
}

TEST(BuiltinThemesTest, EveryPaletteMeetsTheCustomThemeRules) {
  // Starts above the expected ratios so that the first theme replaces it.
  float lowest = 100.0f;
  std::string lowest_id;
  for (const Theme& t : built_in_themes()) {
    SCOPED_TRACE(t.id);
    auto bg = parse_hex_colour(t.palette.bg);
    auto fg = parse_hex_colour(t.palette.fg);
    // Stops here on an unreadable colour, because both optionals are dereferenced next.
    ASSERT_TRUE(bg && fg);
    const float ratio = contrast_ratio(relative_luminance((*bg)[0], (*bg)[1], (*bg)[2]),
                                       relative_luminance((*fg)[0], (*fg)[1], (*fg)[2]));
    EXPECT_GE(ratio, 4.5f);
    // The comma joins both assignments under the one if, keeping the ratio and its id in step.
    if (ratio < lowest) lowest = ratio, lowest_id = t.id;
  }
  EXPECT_EQ(lowest_id, "warm-story");
  // Pins the weakest palette between 15.4 and 15.6, so a colour change that lowers contrast shows
  // up long before the 4.5 limit.
  EXPECT_NEAR(lowest, 15.5f, 0.1f);
}

}  // namespace
}  // namespace tovik
