// Theme records: defaults, refusals with their texts, float forms and the pretty file form.
#include "slides/theme.hpp"

#include <gtest/gtest.h>

#include "slides/builtin_themes.hpp"

namespace tovik {
namespace {

// Takes the first built-in theme as a JSON value, changes one part of it and checks how the theme
// reader responds, so every edit starts from a complete theme. Edited values go through
// theme_from_value, and accepted ones are written again to check the text. File text goes through
// theme_from_json, which also reports a line and column. The last test sends every built-in theme
// through the pretty form and back.
Json theme_json() {
  return theme_to_value(built_in_themes().front());
}

TEST(ThemeTest, ReadsDefaultsAndDropsUnknownKeys) {
  Json value = theme_json();
  // Four departures are read at once: two members left out, one set to null and one that no theme
  // has. The first gives false, the next two are written as null, and the unknown one disappears.
  value.erase("built_in");
  value["palette"].erase("bg_alt");
  value["decoration"]["logo_url"] = nullptr;
  value["version"] = 3;
  auto theme = theme_from_value(value);
  ASSERT_TRUE(theme.has_value()) << theme.error();
  EXPECT_FALSE(theme->built_in);
  EXPECT_FALSE(theme->palette.bg_alt.has_value());
  const std::string text = to_json_text(theme_to_value(*theme));
  EXPECT_NE(text.find(R"("built_in":false)"), std::string::npos);
  EXPECT_NE(text.find(R"("bg_alt":null)"), std::string::npos);
  // The closing brace in the pattern also pins logo_url as the last member of its object.
  EXPECT_NE(text.find(R"("logo_url":null})"), std::string::npos);
  EXPECT_EQ(text.find("version"), std::string::npos);

  // An empty string is a value of its own and must not be turned into the missing state checked
  // above.
  value["palette"]["bg_alt"] = "";
  EXPECT_EQ(theme_from_value(value)->palette.bg_alt, std::optional<std::string>(""));
}

TEST(ThemeTest, RefusesBadValuesWithTheirTexts) {
  struct Case {
    const char* name;
    // The edits capture nothing, so each lambda converts to a plain function pointer and the table
    // stays constant.
    void (*edit)(Json&);
    const char* want;
  };
  // Weights must be JSON integers from 0 to 65535, so 65536 and -1 fail on range and 400.0 fails
  // on type although it is a whole number. With both muted and error gone, only muted is named, so
  // the first missing field ends the read. The scale 1e39 is a valid double but lies beyond the
  // largest 32-bit float, about 3.4e38.
  const Case cases[] = {
      {"accent capital", [](Json& t) { t["decoration"]["title_accent"] = "Underline"; },
       "unknown variant `Underline`, expected one of `none`, `underline`, `accent_block`, `left_bar`"},
      {"accent hyphen", [](Json& t) { t["decoration"]["title_accent"] = "left-bar"; },
       "unknown variant `left-bar`"},
      {"accent not a string",
       [](Json& t) {
         t["decoration"]["title_accent"] = Json{{"none", nullptr}};
       },
       "invalid type"},
      {"weight 65536", [](Json& t) { t["typography"]["heading_weight"] = 65536; },
       "invalid value: integer `65536`, expected u16"},
      {"weight -1", [](Json& t) { t["typography"]["heading_weight"] = -1; }, "expected u16"},
      {"weight 400.0", [](Json& t) { t["typography"]["body_weight"] = 400.0; },
       "invalid type: floating point `400.0`, expected u16"},
      {"palette without error", [](Json& t) { t["palette"].erase("error"); }, "missing field `error`"},
      {"palette without muted and error",
       [](Json& t) { t["palette"].erase("error"), t["palette"].erase("muted"); }, "missing field `muted`"},
      {"no palette", [](Json& t) { t.erase("palette"); }, "missing field `palette`"},
      {"null name", [](Json& t) { t["name"] = nullptr; }, "invalid type: null, expected a string"},
      {"scale string", [](Json& t) { t["typography"]["scale"] = "1"; }, "expected f32"},
      {"scale beyond f32", [](Json& t) { t["typography"]["scale"] = 1e39; }, "finite f32"},
      {"not an object", [](Json& t) { t = Json::array(); }, "expected struct Theme"},
      {"spacing not an object", [](Json& t) { t["spacing"] = 1; }, "expected struct Spacing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row keeps one edit from causing the failure of the next.
    Json value = theme_json();
    c.edit(value);
    auto theme = theme_from_value(value);
    ASSERT_FALSE(theme.has_value());
    EXPECT_NE(theme.error().find(c.want), std::string::npos) << theme.error();
  }
}

TEST(ThemeTest, AcceptsWeightLimitAndIntegerScale) {
  Json value = theme_json();
  value["typography"]["heading_weight"] = 65535;
  // A floating-point field accepts an integer, unlike the weights, which refuse 400.0. It is
  // written back as 1.0.
  value["typography"]["scale"] = 1;
  // The 32-bit float nearest to 0.1 prints as 0.10000000149011612 when widened to a double, so the
  // expected short text requires a writer that avoids the longer form.
  value["spacing"]["block_gap_pct"] = 0.1;
  auto theme = theme_from_value(value);
  ASSERT_TRUE(theme.has_value()) << theme.error();
  const std::string text = to_json_text(theme_to_value(*theme));
  EXPECT_NE(text.find(R"("scale":1.0,"heading_weight":65535)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("block_gap_pct":0.1,)"), std::string::npos) << text;
}

TEST(ThemeTest, FileTextRulesAndPositions) {
  const std::string good = theme_to_json_pretty(built_in_themes().front());
  struct Case {
    const char* name;
    std::string text;
    const char* want;
  };
  const Case cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF" + good, "line 1"},
      {"second object", good + "{}", "line"},
      {"duplicate", R"({"id":"a","id":"b"})", "duplicate field `id`"},
      {"missing field", "{\n\"id\": \"x\"\n}", "missing field `name` at line 3 column 1"},
      {"bad weight", "{\"typography\": {\"body_weight\": 1.5}}", "expected u16 at line 1 column"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto theme = theme_from_json(c.text);
    ASSERT_FALSE(theme.has_value());
    EXPECT_NE(theme.error().find(c.want), std::string::npos) << theme.error();
  }
}

TEST(ThemeTest, PrettyFormRoundTrips) {
  for (const Theme& theme : built_in_themes()) {
    SCOPED_TRACE(theme.id);
    const std::string text = theme_to_json_pretty(theme);
    EXPECT_TRUE(text.starts_with("{\n  \"id\": "));
    EXPECT_TRUE(text.ends_with("\n}"));
    auto back = theme_from_json(text);
    ASSERT_TRUE(back.has_value()) << back.error();
    // Comparing whole themes catches a field that is written but not read, or read but not
    // written, as long as its value differs from the default.
    EXPECT_EQ(*back, theme);
  }
}

}  // namespace
}  // namespace tovik
