// NDJSON line splitting across chunks and per-line UTF-8 checks.
#include "llm/ndjson_reader.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Feeds a body to one reader in two chunks divided at `cut`, then calls finish(), so that the
// tests can check line splitting and the per-line UTF-8 flag wherever the boundary falls.
std::vector<NdjsonLine> read_all(std::string_view body, std::size_t cut) {
  NdjsonReader reader;
  std::vector<NdjsonLine> out;
  for (auto& l : reader.feed(body.substr(0, cut))) out.push_back(std::move(l));
  for (auto& l : reader.feed(body.substr(cut))) out.push_back(std::move(l));
  // A last line without a line feed comes out here.
  for (auto& l : reader.finish()) out.push_back(std::move(l));
  return out;
}

std::vector<std::string> texts(const std::vector<NdjsonLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

TEST(NdjsonReaderTest, SplitsLinesAtAnyChunkBoundary) {
  const std::string body = "{\"a\":\"\xC3\xA9\"}\r\n\n{\"b\":1}";
  const std::vector<std::string> want = {"{\"a\":\"\xC3\xA9\"}", "", "{\"b\":1}"};
  // The first and last cuts each make one chunk empty; others fall inside the two-byte character
  // or between \r and \n.
  for (std::size_t cut = 0; cut <= body.size(); ++cut) {
    SCOPED_TRACE(cut);
    const auto lines = read_all(body, cut);
    EXPECT_EQ(texts(lines), want);
    for (const auto& l : lines) EXPECT_TRUE(l.valid_utf8);
  }
}

TEST(NdjsonReaderTest, FlagsLinesThatAreNotUtf8) {
  // 0xC3 opens a two-byte sequence that `(` cannot continue; the neighbouring lines keep their own
  // flags.
  const auto lines = read_all("ok\n\xC3(\nafter\n", 1);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].valid_utf8);
  EXPECT_FALSE(lines[1].valid_utf8);
  EXPECT_TRUE(lines[2].valid_utf8);
}

}  // namespace
}  // namespace tovik
