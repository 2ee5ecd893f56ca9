// Deck records: reading from text and from values, defaults, the strict value rules, and writing back.
#include "slides/deck.hpp"

#include <gtest/gtest.h>

#include "core/json_pretty.hpp"
#include "support/deck_fixture.hpp"

namespace tovik {
namespace {

// Built anew on each call, so a row may edit its copy without affecting the next one.
Json minimal() {
  return fake::minimal_deck_json("d1", "w1");
}

TEST(DeckTest, FullDeckSurvivesEveryReaderAndWriter) {
  // The comparison with the compact text holds only if the fixture has every key in the order the
  // writer uses, so a new field in the record has to be added to the fixture as well.
  const Json fixture = fake::full_deck_json("d1", "w1");
  auto from_value = deck_from_value(fixture);
  ASSERT_TRUE(from_value.has_value()) << from_value.error();
  auto compact = deck_to_json(*from_value);
  ASSERT_TRUE(compact.has_value());
  EXPECT_EQ(*compact, to_json_text(fixture));

  // Goes through the text reader with pretty-printed input, so both readers must agree and
  // whitespace must not matter.
  auto from_text = parse_deck_json(to_json_text_pretty(fixture));
  ASSERT_TRUE(from_text.has_value()) << from_text.error();
  EXPECT_EQ(*from_text, *from_value);
  // The number is narrowed to single precision when read, so it equals the float literal and not
  // the double 0.35.
  EXPECT_EQ(from_value->slides[0].background->overlay_alpha, 0.35f);
}

TEST(DeckTest, MinimalDeckTakesEveryDefault) {
  auto deck = deck_from_value(minimal());
  ASSERT_TRUE(deck.has_value()) << deck.error();
  EXPECT_FALSE(deck->subtitle.has_value());
  EXPECT_EQ(deck->description, "");
  EXPECT_EQ(deck->aspect_ratio, AspectRatio::widescreen16x9);
  EXPECT_EQ(deck->language, "auto");
  EXPECT_EQ(deck->audience, "general audience");
  EXPECT_TRUE(deck->citations.empty());
  // Compares with a default-constructed value, so the defaults of the reader and of the struct
  // cannot drift apart.
  EXPECT_EQ(deck->generation_options, SlideGenerationOptions{});
  EXPECT_FALSE(deck->draft);
  // Written back with every key, absent values as null, in declared order.
  const Json written = deck_to_value(*deck);
  // Joins the keys in iteration order. This pins the order of the output as well as the set of
  // keys.
  std::string keys;
  for (const auto& [key, value] : written.items()) keys += key + ",";
  EXPECT_EQ(
      keys,
      "id,workspace_id,title,subtitle,description,theme_id,aspect_ratio,language,audience,slides,citations,"
      "user_prompt,generation_options,draft,version,created_at,updated_at,");
  EXPECT_TRUE(written["subtitle"].is_null());
  EXPECT_EQ(to_json_text(written["generation_options"]),
            R"({"focus":"","target_slides":null,"tone":"professional, confident, and clear",)"
            R"("audience":"general audience","language":"auto","theme_id":"minimal-light",)"
            R"("aspect_ratio":"widescreen16x9","include_diagrams":true,"include_image_suggestions":true,)"
            R"("density":"balanced"})");
}

TEST(DeckTest, RefusesBadValuesAndNamesTheFault) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because no row captures anything.
    void (*edit)(Json&);
    const char* want;  // a part of the error text
  };
  // Absent and null are different: a missing description takes its default, but a null one is
  // refused. Of two missing fields, title is named before version. The value 4294967296 is 2^32,
  // one above the largest u32, and 1.0 is refused for an integer although it is whole.
  const Case cases[] = {
      {"empty object", [](Json& d) { d = Json::object(); }, "missing field `id`"},
      {"title and version missing", [](Json& d) { d.erase("title"), d.erase("version"); },
       "missing field `title`"},
      {"null description", [](Json& d) { d["description"] = nullptr; },
       "invalid type: null, expected a string"},
      {"null draft", [](Json& d) { d["draft"] = nullptr; }, "expected a boolean"},
      {"null language", [](Json& d) { d["language"] = nullptr; }, "expected a string"},
      {"version above u32", [](Json& d) { d["version"] = 4294967296ULL; }, "expected u32"},
      {"version negative", [](Json& d) { d["version"] = -1; }, "expected u32"},
      {"version with fraction", [](Json& d) { d["version"] = 1.0; }, "floating point"},
      {"aspect ratio 16:9", [](Json& d) { d["aspect_ratio"] = "16:9"; }, "unknown variant `16:9`"},
      {"aspect ratio case", [](Json& d) { d["aspect_ratio"] = "Widescreen16x9"; },
       "`widescreen16x9`, `standard4x3`"},
      {"target_slides -1",
       [](Json& d) {
         // Leaves out the other options, which have defaults, so the bad number is the one fault
         // in the object.
         d["generation_options"] = Json{{"target_slides", -1}};
       },
       "expected u64"},
      {"target_slides 12.5",
       [](Json& d) {
         d["generation_options"] = Json{{"target_slides", 12.5}};
       },
       "u64"},
      {"target_slides string",
       [](Json& d) {
         d["generation_options"] = Json{{"target_slides", "12"}};
       },
       "u64"},
      {"options not object", [](Json& d) { d["generation_options"] = Json::array(); },
       "struct SlideGenerationOptions"},
      {"citation without n",
       [](Json& d) {
         d["citations"] = Json::array({Json{{"file_path", "a"}, {"chunk_id", "c"}, {"snippet", ""}}});
       },
       "missing field `n`"},
      {"deck not an object", [](Json& d) { d = Json("deck"); }, "expected struct SlideDeck"},
      {"slide index -1", [](Json& d) { d["slides"][0]["index"] = -1; }, "expected u64"},
      {"slide index 1.5", [](Json& d) { d["slides"][0]["index"] = 1.5; }, "u64"},
      {"slide index string", [](Json& d) { d["slides"][0]["index"] = "2"; }, "u64"},
      {"bullet depth 300",
       [](Json& d) {
         // A depth is a u8 with a maximum of 255. The fault lies three levels down, in an item of
         // a block of a slide, and still has to fail the whole deck.
         d["slides"][0]["blocks"] = Json::array(
             {Json{{"kind", "bullets"}, {"items", Json::array({Json{{"text", "a"}, {"depth", 300}}})}}});
       },
       "expected u8"},
      {"overlay beyond f32",
       [](Json& d) {
         // 1e39 is an ordinary double but lies above the largest single precision value, about
         // 3.4e38; without the check it would turn into infinity.
         d["slides"][0]["background"] = Json{{"kind", "solid"}, {"value", "#000"}, {"overlay_alpha", 1e39}};
       },
       "finite f32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json deck = minimal();
    c.edit(deck);
    auto read = deck_from_value(deck);
    ASSERT_FALSE(read.has_value());
    // Looks for a part of the text, so the message may carry more around it.
    EXPECT_NE(read.error().find(c.want), std::string::npos) << read.error();
  }
}

TEST(DeckTest, AcceptsEdgeValues) {
  struct Case {
    const char* name;
    void (*edit)(Json&);
  };
  // The counterparts of the refused rows: null is fine for the optional subtitle, 4294967295 is
  // the largest u32, and timestamps are signed down to INT64_MIN.
  const Case cases[] = {
      {"null subtitle", [](Json& d) { d["subtitle"] = nullptr; }},
      {"version 0", [](Json& d) { d["version"] = 0; }},
      {"version max", [](Json& d) { d["version"] = 4294967295ULL; }},
      {"negative timestamps", [](Json& d) { d["created_at"] = -5, d["updated_at"] = INT64_MIN; }},
      {"density dense",
       [](Json& d) {
         d["generation_options"] = Json{{"density", "dense"}};
       }},
      {"enum as object",
       [](Json& d) {
         // An enum value may also come as an object with the variant as its one key and null as
         // the content.
         d["aspect_ratio"] = Json{{"a4_portrait", nullptr}};
       }},
      {"page 0 and negative",
       [](Json& d) {
         // The page is a signed number without a range check, so 0 and -4 are kept as they are.
         d["citations"] = Json::array(
             {Json{{"n", 1}, {"file_path", "a"}, {"page", 0}, {"chunk_id", "c"}, {"snippet", ""}},
              Json{{"n", 2}, {"file_path", "a"}, {"page", -4}, {"chunk_id", "c"}, {"snippet", ""}}});
       }},
      {"unknown keys everywhere",
       [](Json& d) {
         // Unknown keys are ignored at the top level, in the options and in a slide, and they are
         // not carried along to be written back.
         d["extra"] = Json::array({1, 2});
         d["generation_options"] = Json{{"mood", "calm"}};
         d["slides"][0]["notes"] = "dropped";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json deck = minimal();
    c.edit(deck);
    auto read = deck_from_value(deck);
    ASSERT_TRUE(read.has_value()) << read.error();
    // What was accepted must survive a write and a second read unchanged.
    auto again = deck_from_value(deck_to_value(*read));
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, *read);
    const std::string text = to_json_text(deck_to_value(*read));
    // These three checks run for every row but bite in the one with unknown keys.
    EXPECT_EQ(text.find("extra"), std::string::npos);
    EXPECT_EQ(text.find("mood"), std::string::npos);
    EXPECT_EQ(text.find("\"notes\""), std::string::npos);
  }
}

TEST(DeckTest, CitationWithoutPageIsWrittenWithNull) {
  Json deck = minimal();
  // The page is left out here; the expected text shows it as null, so a reader of the output finds
  // the same keys in every citation.
  deck["citations"] = Json::array({Json{{"n", 1}, {"file_path", "a"}, {"chunk_id", "c"}, {"snippet", "s"}}});
  auto read = deck_from_value(deck);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(to_json_text(deck_to_value(*read)["citations"]),
            R"([{"n":1,"file_path":"a","page":null,"chunk_id":"c","snippet":"s"}])");
}

TEST(DeckTest, TextReaderRefusesMalformedText) {
  const std::string good = to_json_text(minimal());
  struct Case {
    const char* name;
    std::string text;
  };
  // A repeated key is an error and not a case of the last one winning. A second object after the
  // first counts as trailing text, and the byte-order mark is not skipped.
  const Case cases[] = {
      {"empty", ""},
      {"byte-order mark", "\xEF\xBB\xBF" + good},
      {"trailing text", good + " x"},
      {"second object", good + good},
      {"repeated key", R"({"id":"a","id":"b"})"},
      {"array", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = parse_deck_json(c.text);
    ASSERT_FALSE(read.has_value());
    // Each message must give a position, even for empty input and for an array that is itself
    // well-formed JSON.
    EXPECT_NE(read.error().find("line"), std::string::npos) << read.error();
  }
  // The four whitespace characters of JSON are allowed around the object.
  EXPECT_TRUE(parse_deck_json(" \t\r\n" + good + "\n ").has_value());
}

TEST(DeckTest, ValueErrorsFromTextCarryTheirPosition) {
  // The text is well-formed and the fault is a value on its third line. The title is missing too,
  // but the bad version is what gets reported, with its place.
  auto read = parse_deck_json("{\n  \"id\": \"d\",\n  \"version\": -1\n}");
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().find("line 3"), std::string::npos) << read.error();
}

TEST(DeckTest, FloatsUseTheShortestSinglePrecisionForm) {
  struct Case {
    // Held as Json so that a row can give an integer: 1 and 0 are accepted for a float and come
    // back as 1.0 and 0.0.
    Json alpha;
    const char* want;
  };
  // Single precision stores 0.35 as roughly 0.34999999, and printing that through a double would
  // show the long form. The writer has to pick the shortest digits that give the same float.
  const Case cases[] = {{0.35, "0.35"}, {1, "1.0"}, {0, "0.0"}, {0.1, "0.1"}, {0.7, "0.7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Json deck = minimal();
    deck["slides"][0]["background"] = Json{{"kind", "solid"}, {"value", "#fff"}, {"overlay_alpha", c.alpha}};
    auto read = deck_from_value(deck);
    ASSERT_TRUE(read.has_value()) << read.error();
    auto text = deck_to_json(*read);
    ASSERT_TRUE(text.has_value());
    // The closing brace belongs to the search: without it 0.35 would also match a longer number
    // such as 0.3500001.
    EXPECT_NE(text->find(std::string("\"overlay_alpha\":") + c.want + "}"), std::string::npos) << *text;
  }
}

TEST(DeckTest, WriterRefusesANonFiniteAlpha) {
  auto deck = deck_from_value(minimal());
  ASSERT_TRUE(deck.has_value());
  // Set on the record directly, since the reader refuses a number that is not finite. JSON has no
  // way to write infinity, so the writer must fail and not produce text that nothing can read.
  deck->slides[0].background =
      Background{BackgroundKind::solid, "#fff", std::numeric_limits<float>::infinity()};
  auto text = deck_to_json(*deck);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().kind(), ErrorKind::json);
}

TEST(DeckTest, GenerationOptionsFromEmptyObjectAreTheDefaults) {
  auto options = generation_options_from_value(Json::object());
  ASSERT_TRUE(options.has_value());
  EXPECT_EQ(*options, SlideGenerationOptions{});
  EXPECT_TRUE(options->include_diagrams);
  EXPECT_TRUE(options->include_image_suggestions);
  EXPECT_EQ(options->density, Density::balanced);
  // An empty object means all defaults, but null is not an object and is refused.
  EXPECT_FALSE(generation_options_from_value(Json(nullptr)).has_value());
}

TEST(DeckTest, AspectRatioMemberIsWrittenWithItsComma) {
  // The function appends one member to the caller's text and leaves the braces to the caller. The
  // last argument decides on the comma; the repeated key does no harm, as the text is compared and
  // not parsed.
  std::string object = "{";
  aspect_ratio_to_json(object, AspectRatio::a4_portrait, true);
  aspect_ratio_to_json(object, AspectRatio::standard4x3, false);
  object += "}";
  EXPECT_EQ(object, R"({"aspect_ratio":"a4_portrait","aspect_ratio":"standard4x3"})");
}

}  // namespace
}  // namespace tovik
