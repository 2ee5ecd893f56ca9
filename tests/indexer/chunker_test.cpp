// The chunker's parameter rules, its worked cutting examples and its numbering across sections.
#include "indexer/chunker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/text.hpp"

namespace tovik {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ChunkerTest, DerivesParametersFromSettings) {
  struct Case {
    std::uint64_t size_chars;
    std::uint8_t pct;
    ChunkParams want;
  };
  const Case cases[] = {
      {2048, 15, {2048, 307, 307, 1024}},  // the defaults
      {0, 15, {256, 38, 256, 128}},        // size floored at 256
      {100, 15, {256, 38, 256, 128}},        {256, 15, {256, 38, 256, 128}},
      {257, 15, {257, 38, 256, 128}},        {300, 15, {300, 45, 256, 150}},
      {2048, 0, {2048, 0, 256, 1024}},                                              // no overlap
      {2048, 50, {2048, 1024, 1024, 1024}},  {2048, 90, {2048, 1024, 1024, 1024}},  // capped at 50%
      {2048, 255, {2048, 1024, 1024, 1024}}, {8192, 49, {8192, 4014, 4014, 4096}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size_chars << " chars, " << int{c.pct} << "%");
    const ChunkParams got = derive_chunk_params(c.size_chars, c.pct);
    EXPECT_EQ(got.size, c.want.size);
    EXPECT_EQ(got.overlap, c.want.overlap);
    EXPECT_EQ(got.window, c.want.window);
    EXPECT_EQ(got.half, c.want.half);
  }
}

// Size 256 and 15% overlap: size 256, overlap 38, window 256, half 128.
TEST(ChunkerTest, CutsAtTheBestBoundaryInTheWindow) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"hard cut without white space", repeat("a", 300), {repeat("a", 256), repeat("a", 82)}},
      {"sentence end",
       repeat("a", 200) + ". " + repeat("b", 100),
       {repeat("a", 200) + ".", repeat("a", 37) + ". " + repeat("b", 100)}},
      {"paragraph break",
       repeat("x", 150) + "\n\n" + repeat("y", 150),
       {repeat("x", 150), repeat("x", 36) + "\n\n" + repeat("y", 150)}},
      {"any white space", repeat("w ", 200), {"w" + repeat(" w", 127), "w" + repeat(" w", 90)}},
      {"paragraph break beats a later sentence end",
       repeat("x", 150) + "\n\n" + repeat("y", 50) + ". " + repeat("z", 100),
       {repeat("x", 150), repeat("x", 36) + "\n\n" + repeat("y", 50) + ". " + repeat("z", 100)}},
      {"a quote after the full stop is no sentence end",
       repeat("a", 200) + ".\" " + repeat("b", 100),
       {repeat("a", 200) + ".\"", repeat("a", 35) + ".\" " + repeat("b", 100)}},
      {"an ideographic full stop is no sentence end",
       repeat("a", 200) + "\u3002" + repeat("b", 100),
       {repeat("a", 200) + "\u3002" + repeat("b", 55), repeat("b", 83)}},
      {"a span of only white space is dropped",
       repeat("a", 200) + repeat(" ", 400) + "b",
       {repeat("a", 200), "b"}},
      {"multi-byte characters count once and are never split",
       repeat("\u00e9", 300),
       {repeat("\u00e9", 256), repeat("\u00e9", 82)}},
      {"emoji count once", repeat("\U0001F642", 257), {repeat("\U0001F642", 256), repeat("\U0001F642", 39)}},
      {"exactly size characters is one untouched chunk",
       " " + repeat("c", 254) + " ",
       {" " + repeat("c", 254) + " "}},
      {"one more character gives two chunks", repeat("c", 257), {repeat("c", 256), repeat("c", 39)}},
      {"empty text has no chunks", "", {}},
  };
  const ChunkParams params = derive_chunk_params(256, 15);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> got = chunk_text(c.text, params);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(char_count(got[i]), char_count(c.want[i]));
      EXPECT_EQ(got[i], c.want[i]);
    }
  }
}

TEST(ChunkerTest, DefaultSettingsSearchOnlyTheLastWindow) {
  // Breaks are looked for among ends 1743..2048 (paragraph, sentence) and 1742..2048 (white space).
  const ChunkParams params = derive_chunk_params(2048, 15);
  struct Case {
    std::size_t break_end;  // the chunk end that the blank line would give
    std::size_t want_first_len;
  };
  const Case cases[] = {
      {1744, 1742},  // blank line inside the range
      {1743, 1741},  // first end in the paragraph range
      {1742, 1740},  // too early for a paragraph break, still a white-space end
      {1741, 2048},  // outside every range: hard cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.break_end);
    const std::string text = repeat("q", c.break_end - 2) + "\n\n" + repeat("r", 3000 - c.break_end);
    const std::vector<std::string> got = chunk_text(text, params);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(char_count(got[0]), c.want_first_len);
  }
}

TEST(ChunkerTest, ZeroOverlapChunksTouchWithoutOverlapping) {
  const std::string text = repeat("a", 600);
  const std::vector<std::string> got = chunk_text(text, derive_chunk_params(256, 0));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0] + got[1] + got[2], text);
}

TEST(ChunkerTest, NumbersChunksAcrossSectionsAndKeepsEachPage) {
  const std::vector<ParsedSection> sections = {{repeat("a", 300), 1},
                                               {" \n\t ", 2},
                                               {"short page", 3},
                                               {repeat("b", 200) + repeat(" ", 400) + "c", 4}};
  const std::vector<ChunkDraft> got = chunk_sections(sections, 256, 15);
  struct Want {
    std::int64_t index;
    std::optional<std::int64_t> page;
    std::size_t chars;
  };
  const Want want[] = {{0, 1, 256}, {1, 1, 82}, {2, 3, 10}, {3, 4, 200}, {4, 4, 1}};
  ASSERT_EQ(got.size(), std::size(want));
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].chunk_index, want[i].index);
    EXPECT_EQ(got[i].page, want[i].page);
    EXPECT_EQ(char_count(got[i].text), want[i].chars);
  }
  // A section of only white space (page 2) gives no chunk and takes no number.
  const std::vector<ChunkDraft> unpaged = chunk_sections({{"plain", std::nullopt}}, 2048, 15);
  ASSERT_EQ(unpaged.size(), 1u);
  EXPECT_FALSE(unpaged[0].page.has_value());
}

// The rules of the cut applied to the whole text decoded at once, the plain way, as a yardstick.
std::vector<std::string> reference_cut(const std::u32string& chars, const ChunkParams& p) {
  auto encode = [&](std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) append_utf8(out, chars[i]);
    return out;
  };
  std::vector<std::string> out;
  const std::size_t n = chars.size();
  std::size_t start = 0;
  while (true) {
    const std::size_t hard = start + p.size;
    std::size_t end = n;
    if (hard < n) {
      const std::size_t lo = std::max<std::size_t>(hard - p.window, start + p.half);
      end = 0;
      for (std::size_t e = hard; lo + 1 < hard && e >= lo + 2 && !end; --e)
        if (chars[e - 1] == U'\n' && chars[e - 2] == U'\n') end = e;
      for (std::size_t e = hard; lo + 1 < hard && e >= lo + 2 && !end; --e)
        if ((chars[e - 1] == U'.' || chars[e - 1] == U'!' || chars[e - 1] == U'?') &&
            is_white_space(chars[e]))
          end = e;
      for (std::size_t e = hard; e >= lo + 1 && !end; --e)
        if (is_white_space(chars[e - 1])) end = e;
      if (!end) end = hard;
    }
    const std::string piece = encode(start, end);
    if (!trim_white_space(piece).empty()) out.emplace_back(trim_white_space(piece));
    if (end >= n) break;
    start = end - start > p.overlap ? end - p.overlap : end;
  }
  return out;
}

// The cut works on a window of characters at a time (a whole text decoded at four bytes a character
// would take four times its size); over long texts of mixed scripts it gives exactly the chunks of the
// plain cut over the whole text.
TEST(ChunkerTest, WindowedCutMatchesTheCutOverTheWholeText) {
  for (const std::uint64_t size : {256u, 300u, 2048u}) {
    SCOPED_TRACE(size);
    std::string text;
    for (int i = 0; i < 4000; ++i) {
      text += (i % 7 == 0) ? "Ünïcode ✓ 中文. "
                           : (i % 11 == 0 ? "\n\n" : (i % 13 == 0 ? "longwordwithoutbreaks" : "w "));
    }
    const ChunkParams params = derive_chunk_params(size, 15);
    std::u32string chars;
    for (std::size_t pos = 0; pos < text.size();) chars.push_back(next_scalar(text, pos).value());
    EXPECT_EQ(chunk_text(text, params), reference_cut(chars, params));
  }
}

}  // namespace
}  // namespace tovik
