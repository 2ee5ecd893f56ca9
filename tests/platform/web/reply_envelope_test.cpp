// Reply envelopes: plain values, failures, and byte results handed over once through the stash.
#include "platform/web/reply_envelope.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(ReplyEnvelopeTest, ValuesAndFailuresKeepTheirShape) {
  ByteStash stash;
  struct Case {
    bool ok;
    Json value;
    std::string_view want;
  };
  // Failures never go through the stash: in the last row ok is false, so the two bytes are written
  // inline as the number array [1,2]. A null value still gets its "value" member.
  const Case cases[] = {
      {true, Json(), R"({"ok":true,"value":null})"},
      {true, Json{{"settings", {{"a", 1}}}}, R"({"ok":true,"value":{"settings":{"a":1}}})"},
      {false, Json("Command Ask not found"), R"({"ok":false,"error":"Command Ask not found"})"},
      {false, Json{{"kind", "io"}, {"message", "io: x"}},
       R"({"ok":false,"error":{"kind":"io","message":"io: x"}})"},
      {false, Json::binary({1, 2}), R"({"ok":false,"error":[1,2]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(encode_reply(c.ok, c.value, stash), c.want);
  }
}

TEST(ReplyEnvelopeTest, ByteResultsAreFetchedOnceByTheirAddress) {
  ByteStash stash;
  // With ok true, a binary result leaves the envelope and goes into the stash; the text carries
  // just the address to take it by.
  const std::string text = encode_reply(true, Json::binary({0, 255, 7}), stash);
  Json envelope = Json::parse(text);
  ASSERT_TRUE(envelope["bytes"].is_string()) << text;
  const std::string path = envelope["bytes"].get<std::string>();
  EXPECT_TRUE(path.starts_with(kBytesPathPrefix));
  // The right prefix is not enough, the whole address has to match a stored entry.
  EXPECT_FALSE(stash.take(std::string(kBytesPathPrefix) + "guess").has_value());
  auto bytes = stash.take(path);
  ASSERT_TRUE(bytes.has_value());
  // The explicit length 3 is needed because the first byte is NUL; built from the bare literal,
  // the expected string would be empty.
  EXPECT_EQ(*bytes, std::string("\x00\xff\x07", 3));
  EXPECT_FALSE(stash.take(path).has_value());
}

TEST(ReplyEnvelopeTest, TheStashDropsTheOldestBeyondItsCapacity) {
  ByteStash stash(2);
  const std::string first = stash.put("a");
  const std::string second = stash.put("b");
  // The third put exceeds the capacity of 2, so "a" goes although nobody took it.
  const std::string third = stash.put("c");
  EXPECT_FALSE(stash.take(first).has_value());
  EXPECT_EQ(stash.take(second), "b");
  EXPECT_EQ(stash.take(third), "c");
}

}  // namespace
}  // namespace tovik
