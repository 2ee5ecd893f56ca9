// The strict JSON reader's rules and the compact writer's escaping.
#include "core/json.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tovik {
namespace {

TEST(JsonTest, ReadsWellFormedValuesKeepingIntegersAndFloatsApart) {
  struct Case {
    std::string_view text;
    Json::value_t type;
  };
  // The spelling decides the type, not the value: 8.0 and 8e0 are whole numbers but stay floats.
  // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value, so it must not fall back
  // to a float.
  const Case cases[] = {
      {"0", Json::value_t::number_unsigned},
      {"-1", Json::value_t::number_integer},
      {"18446744073709551615", Json::value_t::number_unsigned},
      {"8.0", Json::value_t::number_float},
      {"8e0", Json::value_t::number_float},
      {" \t\r\n{\"a\":[1,2]} \n", Json::value_t::object},
      {"\"h\\u00e9\"", Json::value_t::string},
      {"null", Json::value_t::null},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = parse_json_strict(c.text);
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(value->type(), c.type);
  }
}

TEST(JsonTest, ByteListsAreReadStraightIntoBytesUpToTheCap) {
  // The cap is 4 bytes and inclusive: a list of four is kept whole, while one of six is still
  // binary but holds no bytes.
  const JsonByteList list{"/a/bytes", 4};
  struct Case {
    std::string_view text;
    std::string_view want;  // the compact text of "/a/bytes" after converting a binary to its bytes
    // Elements in the text, counted on past the cap: 6 for the six-element list although none of
    // its bytes are kept. Compared only when the result is binary.
    std::uint64_t length;
    bool binary;
    bool over;
  };
  const Case cases[] = {
      {R"({"a":{"bytes":[]}})", "", 0, true, false},
      {R"({"a":{"bytes":[0,7,255,1]}})", R"(\x00\x07\xff\x01)", 4, true, false},
      {R"({"a":{"bytes":[1,2,3,4,5,6]}})", "", 6, true, true},
      // Anything but a byte turns the list back into an ordinary array, in place.
      {R"({"a":{"bytes":[1,256,2]}})", "[1,256,2]", 0, false, false},
      {R"({"a":{"bytes":[1,-1]}})", "[1,-1]", 0, false, false},
      {R"({"a":{"bytes":[1,2.0]}})", "[1,2.0]", 0, false, false},
      {R"({"a":{"bytes":[[1],2]}})", "[[1],2]", 0, false, false},
      {R"({"a":{"bytes":[1,{"x":1},2]}})", R"([1,{"x":1},2])", 0, false, false},
      // Past the cap only what follows the first offender is left.
      {R"({"a":{"bytes":[1,2,3,4,5,"x",6]}})", R"(["x",6])", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = parse_json_strict(c.text, kMaxJsonDepth, list);
    ASSERT_TRUE(value.has_value()) << value.error();
    const Json& bytes = (*value)["a"]["bytes"];
    EXPECT_EQ(bytes.is_binary(), c.binary);
    // An ordinary array is compared as text and the case ends here, since get_binary throws on a
    // value that is not binary.
    if (!c.binary) {
      EXPECT_EQ(to_json_text(bytes), c.want);
      continue;
    }
    EXPECT_EQ(byte_list_over_cap(bytes), c.over);
    EXPECT_EQ(byte_list_length(bytes), c.length);
    std::string got;
    for (std::uint8_t b : bytes.get_binary()) {
      // The escape takes four characters and a terminating zero, so five of the eight bytes are
      // used. The expected texts are raw strings, so they hold the same backslashes and digits
      // rather than the bytes themselves.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      got += hex;
    }
    EXPECT_EQ(got, c.want);
  }
  // Only the named path is read as bytes; the strict rules still hold around it.
  auto other = parse_json_strict(R"({"bytes":[1,2],"a":{"b":[3]}})", kMaxJsonDepth, list);
  ASSERT_TRUE(other.has_value());
  // The path has to match in full: "/bytes" shares only the last name with "/a/bytes", and "/a/b"
  // only the beginning.
  EXPECT_TRUE((*other)["bytes"].is_array());
  EXPECT_TRUE((*other)["a"]["b"].is_array());
  // Faults in and after a byte list read the same, position included, as without it.
  for (std::string_view bad :
       {R"({"a":{"bytes":[1,2],"bytes":[3]}})", R"({"a":{"bytes":[1,2})", R"({"a":{"bytes":[1, 2 ,]}})",
        R"({"a":{"bytes":[1,02]}})", R"({"a":{"bytes":[1 2]}})", R"({"a":{"bytes":[7,8]},"b":tru})"}) {
    SCOPED_TRACE(bad);
    // Both runs read the same text with the same depth cap, so the byte list is the one difference
    // that could change the error.
    auto with = parse_json_strict(bad, kMaxJsonDepth, list);
    auto without = parse_json_strict(bad);
    ASSERT_FALSE(with.has_value());
    ASSERT_FALSE(without.has_value());
    EXPECT_EQ(with.error(), without.error());
  }
}

TEST(JsonTest, KeepsMemberOrderOfTheText) {
  // Neither object has its names in alphabetical order, so a container that sorted its members
  // would change the text at both levels.
  auto value = parse_json_strict(R"({"b":1,"a":2,"c":{"z":1,"y":2}})");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(to_json_text(*value), R"({"b":1,"a":2,"c":{"z":1,"y":2}})");
}

TEST(JsonTest, RefusesWhatTheStrictRulesForbidNamingTheFaultAndPosition) {
  struct Case {
    std::string_view text;
    std::string_view want;  // a part of the error text
  };
  const Case cases[] = {
      {R"({"a":1,"a":2})", "repeated member `a` at line 1 column 11"},
      {"{\n  \"x\": {\"k\": 1,\n \"k\": 2}}", "repeated member `k` at line 3"},
      {"\xEF\xBB\xBF{}", "byte-order mark before the value at line 1 column 1"},
      {"{} x", "line 1 column 4"},
      {"{}\v", "line 1"},  // vertical tab is not JSON white space
      {"", "line 1 column 1"},
      {"   ", "unexpected end of input"},
      {"{\"a\":1,}", "line 1"},
      {"[1,\n2,\n oops]", "line 3 column 2"},
      {"\"\xff\"", "UTF-8"},
      {"// c\n{}", "line 1"},  // no comments
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = parse_json_strict(c.text);
    ASSERT_FALSE(value.has_value());
    EXPECT_NE(value.error().find(c.want), std::string::npos) << value.error();
  }
}

TEST(JsonTest, CapsNestingDepth) {
  // Four levels under a cap of 4 are accepted and five are refused, so the cap is the deepest
  // level still allowed.
  const std::string ok = std::string(4, '[') + std::string(4, ']');
  const std::string deep = std::string(5, '[') + std::string(5, ']');
  EXPECT_TRUE(parse_json_strict(ok, 4).has_value());
  auto refused = parse_json_strict(deep, 4);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("nesting deeper than 4"), std::string::npos) << refused.error();
  // The default cap holds against a pathological input without exhausting the stack.
  EXPECT_FALSE(parse_json_strict(std::string(100000, '[')).has_value());
}

TEST(JsonTest, SameMemberNameInSeparateObjectsIsNoRepeat) {
  // The name "a" occurs four times, once in each of four objects, so names have to be tracked per
  // object: neither an enclosing object nor an earlier array element may count.
  EXPECT_TRUE(parse_json_strict(R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})").has_value());
}

TEST(JsonTest, RecordsPositionsOfMembersAndContainerEnds) {
  const std::string text = "{\n  \"rag\": {\n    \"top_k\": 8\n  }\n}";
  JsonPositions positions;
  ASSERT_TRUE(parse_json_strict(text, kMaxJsonDepth, positions).has_value());
  const std::string rag = json_path_child("", "rag");
  const std::string top_k = json_path_child(rag, "top_k");
  ASSERT_TRUE(positions.value.contains(top_k));
  // The position kept for a member is just past its name, not at its value: after four spaces
  // "top_k" fills columns 5 to 11, so the colon at column 12 is reported, while the 8 stands at
  // column 14.
  EXPECT_EQ(json_position_text(text, positions.value.at(top_k)), "line 3 column 12");
  ASSERT_TRUE(positions.container_end.contains(rag));
  // A container's end is the place of its closing brace, here after two spaces.
  EXPECT_EQ(json_position_text(text, positions.container_end.at(rag)), "line 4 column 3");
  // Paths follow JSON Pointer: '/' separates the names, so inside a name it becomes "~1", and '~'
  // becomes "~0" to keep the two apart.
  EXPECT_EQ(json_path_child("", "a/b~c"), "/a~1b~0c");
}

TEST(JsonTest, WriterEscapesExactlyTheRequiredCharacters) {
  struct Case {
    // A std::string rather than a view of a literal, because one case holds a zero byte and needs
    // its length given.
    std::string in;
    std::string_view want;
  };
  // Quotes, backslashes and control characters below 0x20 are escaped, by the short form where
  // JSON has one. The slash, 0x7F and valid UTF-8 pass unchanged. A byte that is not UTF-8 becomes
  // U+FFFD, so the output stays valid.
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"\"q\" \\ /", R"("\"q\" \\ /")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f\x0b", 4), R"("\u0000\u0001\u001f\u000b")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xf0\x9f\x99\x82", "\"caf\xc3\xa9 \xf0\x9f\x99\x82\""},
      {"\tq\"\x1f\xc3\xa9", "\"\\tq\\\"\\u001f\xc3\xa9\""},
      {"bad\xff", "\"bad\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out;
    append_json_string(out, c.in);
    EXPECT_EQ(out, c.want);
    // Both ways of writing a string must agree, so a change to the escaping of one has to reach
    // the other.
    EXPECT_EQ(to_json_text(Json(c.in)), out);
  }
}

TEST(JsonTest, CompactTextHasNoWhiteSpaceAndReadsBack) {
  // Holds the values that are easily lost on the way: 2^64 - 1 does not fit a signed 64-bit
  // integer, and 8.0 written as 8 would read back as an integer.
  const std::string text =
      R"({"a":[1,-2,2.5,true,null,"x y"],"b":{},"c":[],"d":18446744073709551615,"e":8.0})";
  auto value = parse_json_strict(text);
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ(to_json_text(*value), text);
}

}  // namespace
}  // namespace tovik
