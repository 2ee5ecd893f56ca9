// Reply cleaning: byte-order mark, white space and code fences.
#include "llm/reply_cleaning.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(ReplyCleaningTest, StripsMarkWhiteSpaceAndFences) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"{\"a\":1}", "{\"a\":1}"},
      {"\n\n {\"a\":1} \n", "{\"a\":1}"},
      {"\xEF\xBB\xBF\n```json\n{\"a\":1}\n```\n", "{\"a\":1}"},
      {"```\n{\"a\":1}\n```", "{\"a\":1}"},
      {"```JSON\n{\"a\":1}\n```", "JSON\n{\"a\":1}"},
      {"```json", ""},
      {"``````", ""},
      {"```json\n{}\n``````", "{}"},         // two closing fences in a row
      {"```json\n{}\n```\n```", "{}\n```"},  // a fence on its own line before the last stays
      {"Here it is:\n```json\n{}\n```", "Here it is:\n```json\n{}\n```"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},  // only one mark is removed
      {" \xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},             // a mark after white space stays
      {"\xE2\x80\x83```\n{}\n```\xE2\x80\x83", "{}"},    // Unicode white space trimmed
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(clean_llm_json_reply(c.in), c.want);
  }
}

TEST(ReplyCleaningTest, ReturnsAPartOfTheSameText) {
  const std::string reply = "```json\n{}\n```";
  const std::string_view cleaned = clean_llm_json_reply(reply);
  EXPECT_GE(cleaned.data(), reply.data());
  EXPECT_LE(cleaned.data() + cleaned.size(), reply.data() + reply.size());
}

}  // namespace
}  // namespace tovik
