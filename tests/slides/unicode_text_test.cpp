// The Unicode lower-case mapping and character classes the slide passes match text with.
#include "slides/unicode_text.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Checks lower-casing on UTF-8 strings and the letter and digit classes on single code points. The
// output may have another length than the input, and a byte that is not valid UTF-8 becomes
// U+FFFD.
TEST(UnicodeTextTest, LowerUsesTheFullMapping) {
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
      {"a\xFF", "a\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(unicode_lower(c.in), c.want);
  }
}

TEST(UnicodeTextTest, LetterAndDigitClassesCoverEveryScript) {
  struct Case {
    char32_t c;
    bool letter;
    bool digit;
  };
  // Digits count in any script, such as the Arabic-Indic three, but a fraction like one half is
  // neither digit nor letter, although Unicode treats it as numeric.
  const Case cases[] = {{U'a', true, false},      {U'Ж', true, false},  {U'中', true, false},
                        {U'7', false, true},      {U'٣', false, true},  {U'-', false, false},
                        {U' ', false, false},     {U'½', false, false}, {U'🙂', false, false},
                        {U'\u2026', false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(is_unicode_letter(c.c), c.letter);
    EXPECT_EQ(is_unicode_digit(c.c), c.digit);
  }
}

}  // namespace
}  // namespace tovik
