// Reading the model's outline, slide and imagery replies: defaults for missing keys, rejection of wrong
// types, repeated keys, trailing text and deep nesting; the positional array form.
#include "slides/reply_records.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(ReplyRecordsTest, OutlineReadsWithDefaultsAndIgnoresUnknownKeys) {
  // No key is required: an empty object is a valid outline with empty fields.
  auto empty = read_outline_raw("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->title.empty());
  EXPECT_TRUE(empty->slides.empty());

  // Keys may come in any order, here with the title after the slides, and unknown ones are skipped
  // with their whole nested value, both at the top and inside a slide. The large hint is the
  // highest 64-bit unsigned value; it has to arrive exactly, which a detour through double would
  // not allow.
  auto full = read_outline_raw(R"( {"confidence": [1, {"x": null}], "slides": [
      {"title": "A", "topics": ["t1", "t2"], "citation_hints": [1, 18446744073709551615]},
      {"layout_hint": "two_column", "intent": "i", "note": "mine"}, {}],
    "title": "Deck", "subtitle": "Sub", "description": "D"} )");
  ASSERT_TRUE(full) << app_error_fmt(full.error());
  EXPECT_EQ(full->title, "Deck");
  EXPECT_EQ(full->subtitle, "Sub");
  EXPECT_EQ(full->description, "D");
  ASSERT_EQ(full->slides.size(), 3u);
  EXPECT_EQ(full->slides[0].title, "A");
  EXPECT_EQ(full->slides[0].topics, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(full->slides[0].citation_hints, (std::vector<std::uint64_t>{1, 18446744073709551615ull}));
  EXPECT_EQ(full->slides[1].layout_hint, "two_column");
  EXPECT_EQ(full->slides[1].intent, "i");
  EXPECT_TRUE(full->slides[2].topics.empty());
}

TEST(ReplyRecordsTest, RejectsWrongTypesRepeatedKeysTrailingTextAndDeepNesting) {
  // Builds 130 arrays nested in each other. The brackets balance, so the text is well-formed JSON
  // and is not refused as a syntax error.
  std::string deep;
  for (int i = 0; i < 130; ++i) deep += "[";
  for (int i = 0; i < 130; ++i) deep += "]";
  // Only a missing key gives a default; null in place of a string or list is an error. Citation
  // hints have to be written as plain unsigned integers, so 3.0 and 1e2 fail although their values
  // are whole, and 18446744073709551616 fails because it is one above the 64-bit maximum. A
  // repeated key fails even if both values agree. The array form of an outline has four positions,
  // so a fifth element is refused.
  const std::string cases[] = {
      R"({"slides":[{"topics":null}]})",
      R"({"slides":[{"citation_hints":[-1]}]})",
      R"({"slides":[{"citation_hints":[3.0]}]})",
      R"({"slides":[{"citation_hints":[1e2]}]})",
      R"({"slides":[{"citation_hints":["3"]}]})",
      R"({"slides":[{"citation_hints":[18446744073709551616]}]})",
      R"({"title":null})",
      R"({"title":"a","title":"a"})",
      R"({"slides":[{"title":"a","intent":"b","intent":"b"}]})",
      R"({"title":"a"} Hope this helps!)",
      R"({"slides":"none"})",
      R"("outline")",
      R"(["a","b","c",[],"extra"])",
      "{\"description\":" + deep + "}",
      "",
  };
  for (const std::string& text : cases) {
    // The trace is cut to 80 characters because the nested case alone runs to more than 260.
    SCOPED_TRACE(text.substr(0, 80));
    auto got = read_outline_raw(text);
    ASSERT_FALSE(got);
    // Malformed text and well-formed text of the wrong type both report ErrorKind::json, so a
    // caller cannot tell them apart by kind.
    EXPECT_EQ(got.error().kind(), ErrorKind::json);
  }
}

TEST(ReplyRecordsTest, ErrorNamesTheValueAndItsPosition) {
  auto got = read_outline_raw("{\"slides\": [\n  {\"topics\": null}]}");
  ASSERT_FALSE(got);
  const std::string message = app_error_fmt(got.error());
  EXPECT_NE(message.find("null"), std::string::npos) << message;
  EXPECT_NE(message.find("line 2"), std::string::npos) << message;
}

TEST(ReplyRecordsTest, SlideKeepsBlocksOfAnyTypeUnparsed) {
  auto got =
      read_slide_raw(R"({"blocks":["s", 2, {"kind":"title"}, null], "layout":"Stats", "citations":[1,2],
      "speaker_notes":"n", "title":"T"})");
  ASSERT_TRUE(got) << app_error_fmt(got.error());
  // Each element is kept in its place as raw JSON, even a string, a number or null. One odd block
  // therefore does not make the whole reply fail at this stage.
  ASSERT_EQ(got->blocks.size(), 4u);
  EXPECT_EQ(got->blocks[0], Json("s"));
  EXPECT_EQ(got->blocks[1], Json(2));
  EXPECT_EQ(got->blocks[2], (Json{{"kind", "title"}}));
  EXPECT_TRUE(got->blocks[3].is_null());
  // The layout comes back as written, capital letter included; reading does not normalise it.
  EXPECT_EQ(got->layout, "Stats");
  EXPECT_EQ(got->citations, (std::vector<std::uint64_t>{1, 2}));

  // Null is accepted as an element of blocks but not in place of the list itself.
  EXPECT_FALSE(read_slide_raw(R"({"blocks":null})"));
  EXPECT_FALSE(read_slide_raw(R"({"citations":[-2]})"));
}

TEST(ReplyRecordsTest, ImageryTreatsNullAndMissingOptionalsAlike) {
  auto got = read_imagery_raw(R"({"entries":[{"slide_index":2,"diagram":null,"image_query":null},{},
      {"slide_index":3,"diagram":{"kind":"pie","mermaid_source":"pie"},"image_query":"cats"}]})");
  ASSERT_TRUE(got) << app_error_fmt(got.error());
  ASSERT_EQ(got->entries.size(), 3u);
  EXPECT_EQ(got->entries[0].slide_index, 2u);
  EXPECT_FALSE(got->entries[0].diagram);
  EXPECT_FALSE(got->entries[0].image_query);
  // A missing slide_index reads as 0, so an empty entry cannot be told from one that names slide
  // 0.
  EXPECT_EQ(got->entries[1].slide_index, 0u);
  EXPECT_FALSE(got->entries[1].diagram);
  ASSERT_TRUE(got->entries[2].diagram);
  EXPECT_EQ(got->entries[2].diagram->kind, "pie");
  EXPECT_EQ(got->entries[2].image_query, "cats");

  // Null is allowed only for an entry's diagram and image_query. The kind inside a diagram and the
  // entries list refuse it, and an image_query that is present must be a string.
  const char* bad[] = {R"({"entries":[{"diagram":{"kind":null}}]})", R"({"entries":[{"slide_index":-1}]})",
                       R"({"entries":null})", R"({"entries":[{"image_query":5}]})"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(read_imagery_raw(text));
  }
}

TEST(ReplyRecordsTest, AcceptsTheArrayFormWithTrailingDefaults) {
  // Fields are taken by position: title, subtitle, description and slides, and within a slide
  // title, layout hint, intent, topics and citation hints.
  auto outline = read_outline_raw(R"(["T", "S", "D", [["st", "content", "i", ["a"], [4]]]])");
  ASSERT_TRUE(outline) << app_error_fmt(outline.error());
  EXPECT_EQ(outline->subtitle, "S");
  ASSERT_EQ(outline->slides.size(), 1u);
  EXPECT_EQ(outline->slides[0].layout_hint, "content");
  EXPECT_EQ(outline->slides[0].citation_hints, (std::vector<std::uint64_t>{4}));

  // The outer array is the reply, its first element the list of entries, and [7] one entry with
  // only its first position, slide_index, filled. The positions left out at the end take their
  // defaults.
  auto short_form = read_imagery_raw(R"([[[7]]])");
  ASSERT_TRUE(short_form) << app_error_fmt(short_form.error());
  ASSERT_EQ(short_form->entries.size(), 1u);
  EXPECT_EQ(short_form->entries[0].slide_index, 7u);

  EXPECT_TRUE(read_slide_raw("[]"));
  // A slide has five positions, so the sixth element is refused just like an unknown extra in an
  // outline.
  EXPECT_FALSE(read_slide_raw(R"(["t","l",[],"n",[],"extra"])"));
  // The types are checked in the array form too: the first position is the title, and a number is
  // not accepted there.
  EXPECT_FALSE(read_slide_raw(R"([1])"));
}

}  // namespace
}  // namespace tovik
