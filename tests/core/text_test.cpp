// The text helpers' fast paths (ASCII words, trimming from the back) against a plain reading of one
// scalar value at a time, over pieces chosen for their edges: every kind of white space, bytes that are not
// UTF-8, sequences cut short and characters of every length.
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovik {
namespace {

const std::vector<std::string_view>& pieces() {
  static const std::vector<std::string_view> all = {
      "a",
      "word",
      " ",
      "\t",
      "\n",
      "\r",
      "\v",
      "\f",
      "\x01",
      "\x7f",
      "\u0085",
      "\u00a0",
      "\u1680",
      "\u2000",
      "\u200a",
      "\u2028",
      "\u2029",
      "\u202f",
      "\u205f",
      "\u3000",
      "\u200b",
      "\u00e9",
      "\u20ac",
      "\U0001F642",
      "\x80",
      "\xbf",
      "\xc2",
      "\xe2\x80",
      "\xe3\x80",
      "\xf0\x9f\x99",
      "\xed\xa0\x80",
      "\xc0\xa0",
      "\xe0\x80\xa0",
      "\xff",
      "\xe2\x80\x80\x80",
  };
  return all;
}

// Strings of 0 to 12 pieces, the same ones on every run.
std::vector<std::string> samples() {
  std::mt19937 rng(7);
  std::vector<std::string> out;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (std::size_t n = rng() % 13; n > 0; --n) text += pieces()[rng() % pieces().size()];
    out.push_back(std::move(text));
  }
  return out;
}

// Every scalar value read front to back (an invalid byte is one that is not White_Space); the trimmed
// text runs from the first that is not White_Space to the end of the last.
std::string_view plain_trim(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> kept;  // [start, end) of each scalar not White_Space
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const auto c = next_scalar(text, pos);
    if (!c || !is_white_space(*c)) kept.emplace_back(start, pos);
  }
  if (kept.empty()) return text.substr(text.size());
  return text.substr(kept.front().first, kept.back().second - kept.front().first);
}

bool plain_is_valid(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (!next_scalar(text, pos)) return false;
  }
  return true;
}

TEST(TextTest, TrimAndValidityAgreeWithAPlainReading) {
  for (const std::string& text : samples()) {
    SCOPED_TRACE(testing::PrintToString(text));
    const std::string_view trimmed = trim_white_space(text);
    const std::string_view want = plain_trim(text);
    ASSERT_EQ(trimmed, want);
    ASSERT_EQ(trimmed.data() - text.data(), want.data() - text.data()) << "a view into the same text";
    // Long ASCII stretches before and after, so the eight-byte steps meet every piece at every offset.
    for (const std::string& padded : {text + "0123456789abcdef", "0123456789abcd" + text + "efgh"}) {
      ASSERT_EQ(is_valid_utf8(padded), plain_is_valid(padded));
    }
  }
}

TEST(TextTest, TrimCases) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n", ""},
      {"  x  ", "x"},
      {"\u3000x\u2000\u00a0", "x"},
      {"x\x80 ", "x\x80"},                         // a stray continuation byte is not white space
      {"x\xe2\x80", "x\xe2\x80"},                  // a cut sequence is kept whole
      {"x \xe2\x80\x80", "x"},                     // U+2000
      {"\U0001F642 ", "\U0001F642"},               // four bytes
      {"a\xe2\x80\x80\x80", "a\xe2\x80\x80\x80"},  // a space followed by a stray byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
    EXPECT_EQ(trim_white_space(c.in), c.want);
  }
}

}  // namespace
}  // namespace tovik
