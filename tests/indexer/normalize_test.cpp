// normalize_text: trimmed lines, single spaces, one blank line between paragraphs.
#include "indexer/normalize.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(NormalizeTest, ShapesLinesAndParagraphs) {
  struct Case {
    std::string_view name;
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"mixed white space and CR LF", "  Hello\t\tworld  \r\n\r\n\r\n\u00a0Second   line\r\nthird",
       "Hello world\n\nSecond line\nthird"},
      {"empty", "", ""},
      {"only white space", "  \n\t\n \r\n\u3000", ""},
      {"blank-line runs shrink to one", "a\n\n\n\nb", "a\n\nb"},
      {"a line of spaces is blank", "a\n \t \nb", "a\n\nb"},
      {"single line breaks stay", "a\nb\nc", "a\nb\nc"},
      {"form feed and line separators inside a line", "a\fb\u2028c\u2029d\u0085e", "a b c d e"},
      {"leading and trailing blank lines", "\n\n  x  \n\n", "x"},
      {"zero-width space and BOM are kept", "\ufeffa\u200bb", "\ufeffa\u200bb"},
      {"non-ASCII text untouched", "  h\u00e9llo   w\u00f6rld \U0001F642 ",
       "h\u00e9llo w\u00f6rld \U0001F642"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_text(c.in), c.want);
  }
}

}  // namespace
}  // namespace tovik
