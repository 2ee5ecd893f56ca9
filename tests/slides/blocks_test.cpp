// Slide blocks: defaults of missing keys, refusals, nesting, and the name-ordered value form.
#include "slides/blocks.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Reads slide blocks from JSON and writes them back, checking which inputs are completed, refused
// or reordered. written() is the shared path: it wraps one block in an array, passes it to
// blocks_from_value and returns either the block's JSON text or "error: " plus the message, so one
// string comparison covers both outcomes. Two written forms are covered: block_to_json_value puts
// "kind" first, and block_to_value sorts keys by name. Nesting through columns is tested both
// within and beyond the depth limit.
std::string written(const Json& block) {
  auto blocks = blocks_from_value(Json::array({block}));
  if (!blocks) return "error: " + blocks.error();
  return to_json_text(block_to_json_value(blocks->front()));
}

TEST(BlocksTest, MissingKeysTakeDefaultsAndAreWrittenBack) {
  struct Case {
    Json in;
    const char* want;
  };
  // Missing optional fields are written out as their defaults or as null, and unknown keys such as
  // "colour" are dropped. Output order is fixed by the block kind, not by the input: "source"
  // before "kind" comes back after "language". An enum may also be given as an object with one
  // key, so {"warn":{}} reads as "warn". A level of 7 passes through unchanged, as reading checks
  // the u8 range and not whether the level makes sense.
  const Case cases[] = {
      {Json{{"kind", "title"}, {"text", "T"}}, R"({"kind":"title","text":"T","level":1})"},
      {Json{{"kind", "spacer"}}, R"({"kind":"spacer","height_pct":8})"},
      {Json{{"source", "x"}, {"kind", "code"}}, R"({"kind":"code","language":"text","source":"x"})"},
      {Json{{"kind", "image"}, {"src", Json{{"url", "u"}, {"type", "external"}, {"caption", "dropped"}}}},
       R"({"kind":"image","src":{"type":"external","url":"u"},"caption":null,"alt":""})"},
      {Json{{"kind", "quote"}, {"text", "q"}, {"attribution", nullptr}},
       R"({"kind":"quote","text":"q","attribution":null})"},
      {Json{{"kind", "paragraph"}, {"text", "p"}, {"colour", "red"}},
       R"({"kind":"paragraph","text":"p","emphasis":"normal"})"},
      {Json{{"kind", "bullets"}, {"items", Json::array({Json{{"text", "a"}}})}},
       R"({"kind":"bullets","items":[{"text":"a","depth":0,"icon":null}],"style":"disc"})"},
      {Json{{"kind", "stats"},
            {"items", Json::array({Json{{"value", "1"}, {"label", "l"}, {"trend", nullptr}}})}},
       R"({"kind":"stats","items":[{"value":"1","label":"l","trend":null}]})"},
      {Json{{"kind", "columns"}, {"columns", Json::array({Json{{"blocks", Json::array()}}})}},
       R"({"kind":"columns","columns":[{"heading":null,"blocks":[]}]})"},
      {Json{{"kind", "table"}, {"headers", Json::array()}, {"rows", Json::array()}},
       R"({"kind":"table","headers":[],"rows":[]})"},
      {Json{{"kind", "callout"}, {"text", "c"}, {"tone", Json{{"warn", Json::object()}}}},
       R"({"kind":"callout","text":"c","tone":"warn"})"},
      {Json{{"kind", "title"}, {"text", "T"}, {"level", 7}}, R"({"kind":"title","text":"T","level":7})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_json_text(c.in));
    EXPECT_EQ(written(c.in), c.want);
  }
}

// Covers the refusals, which name the missing field, the expected type or the accepted names.
TEST(BlocksTest, RefusesBadBlocks) {
  struct Case {
    Json in;
    const char* want;
  };
  // A missing level becomes 1, but an explicit null is refused: defaults stand in for absent keys,
  // not for null ones. The number fields take integers from 0 to 255, so 256 and -1 are out of
  // range, and 2.0 is refused although its value is whole. Kind names are case-sensitive, so
  // "Title" is unknown. The object form of an enum must hold null or an empty object, as
  // {"lead":1} fails.
  const Case cases[] = {
      {Json{{"text", "x"}}, "missing field `kind`"},
      {Json{{"kind", "Title"}, {"text", "x"}},
       "`title`, `subtitle`, `paragraph`, `bullets`, `columns`, `stats`, `quote`, `table`, `code`, `image`, "
       "`callout`, `spacer`"},
      {Json{{"kind", "title"}, {"text", "x"}, {"level", nullptr}}, "expected u8"},
      {Json{{"kind", "title"}, {"text", "x"}, {"level", 256}}, "expected u8"},
      {Json{{"kind", "spacer"}, {"height_pct", -1}}, "expected u8"},
      {Json{{"kind", "spacer"}, {"height_pct", 2.0}}, "expected u8"},
      {Json{{"kind", "bullets"}, {"items", Json::array({Json{{"text", "a"}, {"depth", 1.5}}})}},
       "expected u8"},
      {Json{{"kind", "bullets"}, {"items", Json::array({Json{{"text", "a"}, {"depth", nullptr}}})}},
       "expected u8"},
      {Json{{"kind", "stats"},
            {"items", Json::array({Json{{"value", "1"}, {"label", "l"}, {"trend", "sideways"}}})}},
       "`up`, `down`, `flat`"},
      {Json{{"kind", "columns"}, {"columns", Json::array({Json{{"heading", "h"}}})}},
       "missing field `blocks`"},
      {Json{{"kind", "image"}, {"src", Json{{"type", "external"}}}}, "missing field `url`"},
      {Json{{"kind", "image"}, {"src", Json{{"url", "u"}}}}, "missing field `type`"},
      {Json{{"kind", "image"}, {"src", Json{{"type", "ftp"}}}},
       "`file`, `data_url`, `external`, `ai_suggestion`"},
      {Json{{"kind", "image"}, {"alt", "a"}}, "missing field `src`"},
      {Json{{"kind", "paragraph"}, {"text", "p"}, {"emphasis", Json{{"lead", 1}}}}, "unit variant"},
      {Json(3), "SlideBlock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_json_text(c.in));
    const std::string got = written(c.in);
    // Checked first so that the wanted text cannot match inside a block that was in fact accepted.
    EXPECT_TRUE(got.starts_with("error: ")) << got;
    EXPECT_NE(got.find(c.want), std::string::npos) << got;
  }
}

// The valid spacers on either side do not rescue the list: a caller gets the full list or an
// error, never a shortened one.
TEST(BlocksTest, OneBadBlockFailsTheWholeList) {
  auto blocks = blocks_from_value(
      Json::array({Json{{"kind", "spacer"}}, Json{{"kind", "nope"}}, Json{{"kind", "spacer"}}}));
  ASSERT_FALSE(blocks.has_value());
  EXPECT_NE(blocks.error().find("unknown variant `nope`"), std::string::npos);
  // The top level must be an array; an empty object is not taken as an empty list.
  EXPECT_FALSE(blocks_from_value(Json::object()).has_value());
}

TEST(BlocksTest, DeeplyNestedColumnsAreRefusedNotRecursedWithoutBound) {
  Json block = Json{{"kind", "spacer"}};
  // Each round wraps the block so far in one more columns block, giving 200 levels around a single
  // spacer.
  for (int i = 0; i < 200; ++i) {
    block = Json{{"kind", "columns"}, {"columns", Json::array({Json{{"blocks", Json::array({block})}}})}};
  }
  auto blocks = blocks_from_value(Json::array({block}));
  ASSERT_FALSE(blocks.has_value());
  // The refusal comes back as an ordinary error, where recursion without a limit could exhaust the
  // stack.
  EXPECT_NE(blocks.error().find("nested deeper"), std::string::npos);

  // Columns inside columns are still allowed. Each level omits its heading and the spacer its
  // height, so the expected text also shows that defaults are filled in at depth: null headings
  // and a height_pct of 8.
  Json nested = Json{{"kind", "columns"},
                     {"columns", Json::array({Json{{"blocks", Json::array({Json{{"kind", "spacer"}}})}}})}};
  Json outer = Json{{"kind", "columns"}, {"columns", Json::array({Json{{"blocks", Json::array({nested})}}})}};
  EXPECT_EQ(
      written(outer),
      to_json_text(
          Json{{"kind", "columns"},
               {"columns",
                Json::array({Json{
                    {"heading", nullptr},
                    {"blocks",
                     Json::array({Json{
                         {"kind", "columns"},
                         {"columns",
                          Json::array({Json{{"heading", nullptr},
                                            {"blocks", Json::array({Json{{"kind", "spacer"},
                                                                         {"height_pct", 8}}})}}})}}})}}})}}));
}

// The value form sorts keys at each level, nested items and image sources included. The quote
// block shows the difference: "attribution" comes first here, while the other written form starts
// with "kind".
TEST(BlocksTest, ValueFormListsKeysByName) {
  struct Case {
    Json in;
    const char* want;
  };
  // Defaults appear in this form too: the second stats item has no trend and is written with null.
  const Case cases[] = {
      {Json{{"kind", "quote"}, {"text", "q"}}, R"({"attribution":null,"kind":"quote","text":"q"})"},
      {Json{{"kind", "bullets"}, {"items", Json::array({Json{{"text", "a"}}})}},
       R"({"items":[{"depth":0,"icon":null,"text":"a"}],"kind":"bullets","style":"disc"})"},
      {Json{{"kind", "image"},
            {"src", Json{{"type", "data_url"}, {"mime", "image/png"}, {"base64", "AA=="}}}},
       R"({"alt":"","caption":null,"kind":"image","src":{"base64":"AA==","mime":"image/png","type":"data_url"}})"},
      {Json{{"kind", "stats"},
            {"items", Json::array({Json{{"value", "1"}, {"label", "a"}, {"trend", "up"}},
                                   Json{{"value", "2"}, {"label", "b"}}})}},
       R"({"items":[{"label":"a","trend":"up","value":"1"},{"label":"b","trend":null,"value":"2"}],"kind":"stats"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_json_text(c.in));
    auto blocks = blocks_from_value(Json::array({c.in}));
    ASSERT_TRUE(blocks.has_value()) << blocks.error();
    EXPECT_EQ(to_json_text(block_to_value(blocks->front())), c.want);
  }
}

}  // namespace
}  // namespace tovik
