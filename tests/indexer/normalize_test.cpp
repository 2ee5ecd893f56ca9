// normalize_text: trimmed lines, single spaces, one blank line between paragraphs.
#include "indexer/normalize.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text.hpp"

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

// The same shaping read one scalar value at a time, without the fast paths for ASCII and line ends.
std::string plain_normalize(std::string_view text) {
  // Lines are split on LF alone. The CR of a CR LF pair stays at the end of its line, where the
  // collapsing below drops it with other trailing white space.
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const auto c = next_scalar(text, pos);
    if (c == U'\n') {
      lines.push_back(std::exchange(line, {}));
    } else {
      // The original bytes are copied, malformed ones included, so decoding them is left to the
      // second pass.
      line.append(text.substr(start, pos - start));
    }
  }
  // The text after the last LF counts as a line even when empty, so empty input gives one blank
  // line and an empty result.
  lines.push_back(line);
  std::string out;
  // Starting as if after a blank line keeps leading blank lines out of the result.
  bool previous_blank = true;
  for (const std::string& raw : lines) {
    std::string collapsed;
    bool pending_space = false;
    for (std::size_t pos = 0; pos < raw.size();) {
      // A sequence that does not decode becomes U+FFFD, which counts as text.
      const char32_t c = next_scalar(raw, pos).value_or(U'\uFFFD');
      if (is_white_space(c)) {
        // White space is only remembered, and only once the line has text. A space is written when
        // more text follows, so neither end of the line gets one.
        pending_space = !collapsed.empty();
        continue;
      }
      if (pending_space) collapsed += ' ';
      pending_space = false;
      append_utf8(collapsed, c);
    }
    if (collapsed.empty()) {
      // For "a\n\n\n\nb" the first blank line makes "a\n\n", the next two add nothing, and b
      // follows directly because the output already ends in a line break.
      if (!previous_blank) out += "\n\n";
      previous_blank = true;
    } else {
      if (!out.empty() && out.back() != '\n') out += '\n';
      out += collapsed;
      previous_blank = false;
    }
  }
  while (out.ends_with('\n')) out.pop_back();
  return out;
}

TEST(NormalizeTest, AgreesWithAPlainReading) {
  const std::string_view pieces[] = {"word",     "A.",     " ",           "  ",         "\t",     "\n",
                                     "\n\n",     "\r\n",   "\f",          "\x01",       "\u00a0", "\u2028",
                                     "\u3000",   "\u0085", "\u00e9",      "\U0001F642", "\x80",   "\xc2",
                                     "\xe2\x80", "\xff",   "\xe2\x80\x80"};
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // Zero to 15 pieces are joined, so cut-off sequences can meet their missing bytes: "\xe2\x80"
    // followed by "\x80" equals the last piece.
    for (std::size_t n = rng() % 16; n > 0; --n) text += pieces[rng() % std::size(pieces)];
    SCOPED_TRACE(testing::PrintToString(text));
    ASSERT_EQ(normalize_text(text), plain_normalize(text));
  }
}

}  // namespace
}  // namespace tovik
