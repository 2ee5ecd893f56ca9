// Event-stream splitting: line ends, events split at every byte, per-event UTF-8 decoding, data lines.
#include "llm/sse_reader.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Feeds `body` in pieces cut at `cuts` and collects every payload, the end of the body included.
std::vector<std::string> read_all(std::string_view body, const std::vector<std::size_t>& cuts) {
  SseReader reader;
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t cut : cuts) {
    for (auto& p : reader.feed(body.substr(start, cut - start))) out.push_back(std::move(p));
    start = cut;
  }
  for (auto& p : reader.feed(body.substr(start))) out.push_back(std::move(p));
  for (auto& p : reader.finish()) out.push_back(std::move(p));
  return out;
}

TEST(SseReaderTest, SplitsEventsWhateverTheLineEnds) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"LF", "data: a\n\ndata: b\n\n", {"a", "b"}},
      {"CRLF", "data: a\r\n\r\ndata: b\r\n\r\n", {"a", "b"}},
      {"CR", "data: a\r\rdata: b\r\r", {"a", "b"}},
      {"mixed", "data: a\r\n\ndata: b\r\r\n", {"a", "b"}},
      {"last event without blank line", "data: a\n\ndata: b", {"a", "b"}},
      {"last event ending in one CR", "data: a\r", {"a"}},
      {"several data lines", "event: x\ndata: a\ndata: b\nid: 3\n\n", {"a", "b"}},
      {"comment and empty data", ": keep-alive\n\ndata:\n\n", {""}},
      {"repeated prefix", "data:data:data: a\n\n", {"a"}},
      {"prefix after a blank stays", "data: data: a\n\n", {"data: a"}},
      {"white space around", "  \tdata:   a b  \n\n", {"a b"}},
      {"empty body", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_all(c.body, {}), c.want);
  }
}

// Every cut point of a body with CRLF ends and multi-byte characters gives the same payloads.
TEST(SseReaderTest, AnyChunkBoundaryGivesTheSamePayloads) {
  const std::string body = "data: caf\xC3\xA9\r\n\r\ndata: \xF0\x9F\x99\x82!\r\n\r\n";
  const std::vector<std::string> want = {"caf\xC3\xA9", "\xF0\x9F\x99\x82!"};
  for (std::size_t cut = 0; cut <= body.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(read_all(body, {cut}), want);
  }
  // One byte at a time.
  std::vector<std::size_t> every;
  for (std::size_t i = 1; i < body.size(); ++i) every.push_back(i);
  EXPECT_EQ(read_all(body, every), want);
}

TEST(SseReaderTest, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(read_all("data: a\xFF"
                     "b\n\n",
                     {}),
            std::vector<std::string>{"a\xEF\xBF\xBD"
                                     "b"});
}

TEST(SseReaderTest, DataPayloadRules) {
  struct Case {
    std::string_view line;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"data: x", "x"},
      {"data:", ""},
      {"data", std::nullopt},
      {"dat: x", std::nullopt},
      {"event: data: x", std::nullopt},
      {"data:  ", ""},
      {"\xE2\x80\x83"
       "data: x",
       "x"},  // em space trimmed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(sse_data_payload(c.line), c.want);
  }
}

}  // namespace
}  // namespace tovik
