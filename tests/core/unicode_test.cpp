// The one Unicode lower-case mapping and word-character test of the program.
#include "core/unicode.hpp"

#include <cstdint>

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(UnicodeTest, LowerUsesTheFullMapping) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"", ""},
      {"Revenue", "revenue"},
      {"ÉTÉ Ü", "été ü"},
      {"ΣΟΦΊΑ", "σοφία"},
      {"İ", "i\u0307"},  // one character becomes two
      {"ǅ", "ǆ"},
      {"𐐀", "𐐨"},
      {"\u212A", "k"},  // the Kelvin sign
      {"a\xFF", "a\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(unicode_lower(c.in), c.want);
  }
}

TEST(UnicodeTest, LettersAndNumbersOfEveryScriptAreWordCharacters) {
  struct Case {
    char32_t c;
    bool word;
  };
  const Case cases[] = {
      {U'a', true},      {U'Z', true},       {U'7', true},       {U'Ж', true},  {U'中', true},
      {U'٣', true},       // Arabic-Indic digit
      {U'\u093F', true},  // a Devanagari vowel sign: Alphabetic, though not a letter by category
      {U'\u2167', true},  // Roman numeral eight
      {U'½', true},      {U'-', false},      {U'_', false},      {U' ', false}, {U'\u3001', false},
      {U'🙂', false},  {U'\u2026', false}, {U'\u0301', false},  // a combining accent alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(is_letter_or_digit(c.c), c.word);
  }
}

}  // namespace
}  // namespace tovik
