// Deck validation: each cap at its limit and one over, the order of checks, and positions in messages.
#include "slides/validate.hpp"

#include <gtest/gtest.h>

#include "support/deck_fixture.hpp"

namespace tovik {
namespace {

// Builds decks and blocks that sit exactly on a limit or just past it and checks the verdict of
// validate_deck or validate_block together with its full message. Each case starts from a valid
// fixture and changes one thing, so a failure can only come from that change; cases that break two
// rules at once show which check runs first. Blocks are written as JSON and read by the real
// reader, which means its defaults are validated too. The small builders below take lengths and
// counts, so the numbers in the tables are the limits themselves.
SlideDeck base_deck() {
  auto deck = deck_from_value(fake::minimal_deck_json("d1", "w1"));
  EXPECT_TRUE(deck.has_value());
  return *deck;
}

// Here n counts units and not bytes, so a two-byte letter repeated 90 times is 180 bytes long.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// The reader takes a list, so the value is wrapped in an array and the single block taken out
// again. If the reader refuses the value, the test is marked as failed and an empty block is
// returned, which lets the remaining rows run.
SlideBlock block(Json value) {
  auto blocks = blocks_from_value(Json::array({std::move(value)}));
  EXPECT_TRUE(blocks.has_value()) << (blocks ? "" : blocks.error());
  return blocks ? blocks->front() : SlideBlock{};
}

// The letter takes two bytes in UTF-8. A text of 600 of them is 1200 bytes and still has to pass,
// which shows that the limits count characters.
Json text_block(const char* kind, std::size_t n) {
  return Json{{"kind", kind}, {"text", repeat("é", n)}};
}
Json items(std::size_t n, Json item) {
  return Json(std::vector<Json>(n, item));
}
// The header count and the row width are separate, so a table can be given rows that do not match
// its headers. With no rows, the width and cell length have no effect.
Json table(std::size_t headers, std::size_t rows, std::size_t width, std::size_t cell) {
  std::vector<std::string> row(width, repeat("x", cell));
  return Json{{"kind", "table"},
              {"headers", std::vector<std::string>(headers, "h")},
              {"rows", std::vector<std::vector<std::string>>(rows, row)}};
}
// The last argument is the length of the encoded text, not of the image it stands for. Without a
// caption length the caption is written as null, which differs from an empty caption.
Json image(std::size_t alt, std::optional<std::size_t> caption, std::size_t base64) {
  return Json{
      {"kind", "image"},
      {"src", Json{{"type", "data_url"}, {"mime", "image/png"}, {"base64", std::string(base64, 'A')}}},
      {"caption", caption ? Json(repeat("c", *caption)) : Json(nullptr)},
      {"alt", repeat("a", alt)}};
}

TEST(ValidateTest, DeckLevelCapsAtTheLimitPassAndOneOverFails) {
  struct Case {
    const char* name;
    void (*at_cap)(SlideDeck&);
    void (*over_cap)(SlideDeck&);
    const char* message;
  };
  // Titles use two-byte letters, so 90 of them pass only if characters are counted. The 40 slides
  // are copies that all have the id s0 and still pass, so repeated ids are not refused. Slide
  // citations are positions counted from zero in the deck's list: with three entries 2 is the last
  // valid one, and 3 is named in the message as #3.
  const Case cases[] = {
      {"title (two-byte letters)", [](SlideDeck& d) { d.title = repeat("é", 90); },
       [](SlideDeck& d) { d.title = repeat("é", 91); }, "deck title exceeds cap"},
      {"description", [](SlideDeck& d) { d.description = repeat("x", 280); },
       [](SlideDeck& d) { d.description = repeat("x", 281); }, "deck description exceeds cap"},
      {"subtitle", [](SlideDeck& d) { d.subtitle = repeat("x", 140); },
       [](SlideDeck& d) { d.subtitle = repeat("x", 141); }, "deck subtitle exceeds cap"},
      {"user prompt", [](SlideDeck& d) { d.user_prompt = repeat("x", 2000); },
       [](SlideDeck& d) { d.user_prompt = repeat("x", 2001); }, "deck user_prompt exceeds cap"},
      {"audience", [](SlideDeck& d) { d.audience = repeat("x", 120); },
       [](SlideDeck& d) { d.audience = repeat("x", 121); }, "deck audience exceeds cap"},
      {"slides", [](SlideDeck& d) { d.slides.resize(40, d.slides[0]); },
       [](SlideDeck& d) { d.slides.resize(41, d.slides[0]); }, "deck exceeds hard slide cap"},
      {"citations", [](SlideDeck& d) { d.citations.resize(50); },
       [](SlideDeck& d) { d.citations.resize(51); }, "deck citations exceed cap"},
      {"blocks", [](SlideDeck& d) { d.slides[0].blocks.resize(12, d.slides[0].blocks[0]); },
       [](SlideDeck& d) { d.slides[0].blocks.resize(13, d.slides[0].blocks[0]); },
       "slide 's0' exceeds block cap"},
      {"notes", [](SlideDeck& d) { d.slides[0].speaker_notes = repeat("x", 4000); },
       [](SlideDeck& d) { d.slides[0].speaker_notes = repeat("x", 4001); }, "slide 's0' notes exceed cap"},
      {"mermaid",
       [](SlideDeck& d) {
         d.slides[0].diagram = Diagram{DiagramKind::pie, repeat("x", 4000), {}};
       },
       [](SlideDeck& d) {
         d.slides[0].diagram = Diagram{DiagramKind::pie, repeat("x", 4001), {}};
       },
       "slide 's0' mermaid source exceeds cap"},
      {"citation position", [](SlideDeck& d) { d.citations.resize(3), d.slides[0].citations = {2}; },
       [](SlideDeck& d) {
         d.citations.resize(3), d.slides[0].citations = {0, 3};
       },
       "slide 's0' references missing citation #3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The edits change the deck in place, so the passing and the failing side each start from
    // their own copy.
    SlideDeck passing = base_deck();
    c.at_cap(passing);
    EXPECT_TRUE(validate_deck(passing).has_value());
    SlideDeck failing = base_deck();
    c.over_cap(failing);
    auto result = validate_deck(failing);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::other);
    // The message is compared whole, so a deck that was refused for some other reason cannot pass
    // for the expected one.
    EXPECT_EQ(app_error_fmt(result.error()), std::string("invalid slide deck: ") + c.message);
  }
}

TEST(ValidateTest, ReportsOnlyTheFirstViolation) {
  struct Case {
    const char* name;
    void (*edit)(SlideDeck&);
    const char* message;
  };
  // A blank title together with 60 slides reports the title, so that check comes before the slide
  // count. A slide without an id is named by its position, counted from zero, which makes the
  // second one #1. With no deck citations even position 0 is out of range. Control characters
  // include U+0085, which takes two bytes in UTF-8, so looking at single bytes below 0x20 would
  // not find it. An empty message marks a deck that passes.
  const Case cases[] = {
      {"empty id", [](SlideDeck& d) { d.id.clear(); }, "deck id is empty"},
      {"empty workspace", [](SlideDeck& d) { d.workspace_id.clear(); }, "deck workspace_id is empty"},
      {"empty title beats 60 slides", [](SlideDeck& d) { d.title.clear(), d.slides.resize(60, d.slides[0]); },
       "deck title is empty"},
      {"no slides", [](SlideDeck& d) { d.slides.clear(); }, "deck must have at least one slide"},
      {"no deck citations", [](SlideDeck& d) { d.slides[0].citations = {0}; },
       "slide 's0' references missing citation #0"},
      {"second slide without id",
       [](SlideDeck& d) { d.slides.push_back(d.slides[0]), d.slides[1].id.clear(); },
       "slide #1 has empty id"},
      {"spaces are not empty", [](SlideDeck& d) { d.title = "   "; }, ""},
      {"title with NUL", [](SlideDeck& d) { d.title = std::string("a\0b", 3); },
       "deck title must not contain control characters"},
      {"title with a line break", [](SlideDeck& d) { d.title = "two\nlines"; },
       "deck title must not contain control characters"},
      {"subtitle with a C1 control", [](SlideDeck& d) { d.subtitle = "a\u0085b"; },
       "deck subtitle must not contain control characters"},
      {"description may hold line breaks", [](SlideDeck& d) { d.description = "one\ntwo"; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlideDeck deck = base_deck();
    c.edit(deck);
    auto result = validate_deck(deck);
    // A passing row ends here, because the lines below read an error that it does not have.
    if (std::string_view(c.message).empty()) {
      EXPECT_TRUE(result.has_value());
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(app_error_fmt(result.error()), std::string("invalid slide deck: ") + c.message);
  }
}

TEST(ValidateTest, BlockChecksByKind) {
  struct Case {
    const char* name;
    Json value;
    const char* check;  // empty: passes
  };
  // These items are valid on their own, so the rows that repeat them can fail only on the count.
  const Json bullet = Json{{"text", "b"}};
  const Json stat = Json{{"value", "1"}, {"label", "l"}};
  // Nine bullets of 700 characters break both the count and the text limit, and the count is
  // reported, so it is checked before the items. An empty bullet list passes, while columns, stats
  // and table headers need at least one entry. Title levels 0 and 4 are out of bounds and 3 is
  // allowed. A table may have no rows, but a row must be as wide as the headers, so two cells
  // under three headers fail. The size limit applies to embedded image data and not to the length
  // of an external address.
  const Case cases[] = {
      {"title 600", text_block("title", 600), ""},
      {"title 601", text_block("title", 601), "title text"},
      {"title level 0", Json{{"kind", "title"}, {"text", "t"}, {"level", 0}}, "title level"},
      {"title level 3", Json{{"kind", "title"}, {"text", "t"}, {"level", 3}}, ""},
      {"title level 4", Json{{"kind", "title"}, {"text", "t"}, {"level", 4}}, "title level"},
      {"subtitle 601", text_block("subtitle", 601), "text"},
      {"paragraph 601", text_block("paragraph", 601), "text"},
      {"quote 601", text_block("quote", 601), "quote text"},
      {"callout 600", text_block("callout", 600), ""},
      {"callout 601", text_block("callout", 601), "callout text"},
      {"attribution 120", Json{{"kind", "quote"}, {"text", "q"}, {"attribution", repeat("a", 120)}}, ""},
      {"attribution 121", Json{{"kind", "quote"}, {"text", "q"}, {"attribution", repeat("a", 121)}},
       "quote attribution"},
      {"attribution empty", Json{{"kind", "quote"}, {"text", "q"}, {"attribution", ""}}, ""},
      {"bullets 8", Json{{"kind", "bullets"}, {"items", items(8, bullet)}}, ""},
      {"bullets 9 before items",
       Json{{"kind", "bullets"}, {"items", items(9, Json{{"text", repeat("x", 700)}})}}, "bullet count"},
      {"bullets empty", Json{{"kind", "bullets"}, {"items", Json::array()}}, ""},
      {"bullet text 601", Json{{"kind", "bullets"}, {"items", items(1, Json{{"text", repeat("x", 601)}})}},
       "bullet text"},
      {"bullet depth 2", Json{{"kind", "bullets"}, {"items", items(1, Json{{"text", "x"}, {"depth", 2}})}},
       ""},
      {"bullet depth 3", Json{{"kind", "bullets"}, {"items", items(1, Json{{"text", "x"}, {"depth", 3}})}},
       "bullet depth"},
      {"columns 0", Json{{"kind", "columns"}, {"columns", Json::array()}}, "column count"},
      {"columns 3", Json{{"kind", "columns"}, {"columns", items(3, Json{{"blocks", Json::array()}})}}, ""},
      {"columns 4", Json{{"kind", "columns"}, {"columns", items(4, Json{{"blocks", Json::array()}})}},
       "column count"},
      {"column heading 601",
       Json{{"kind", "columns"},
            {"columns", items(1, Json{{"heading", repeat("h", 601)}, {"blocks", Json::array()}})}},
       "column heading"},
      {"stats 0", Json{{"kind", "stats"}, {"items", Json::array()}}, "stat count"},
      {"stats 4", Json{{"kind", "stats"}, {"items", items(4, stat)}}, ""},
      {"stats 5", Json{{"kind", "stats"}, {"items", items(5, stat)}}, "stat count"},
      {"stat value 24",
       Json{{"kind", "stats"}, {"items", items(1, Json{{"value", repeat("9", 24)}, {"label", "l"}})}}, ""},
      {"stat value 25",
       Json{{"kind", "stats"}, {"items", items(1, Json{{"value", repeat("9", 25)}, {"label", "l"}})}},
       "stat text"},
      {"stat label 81",
       Json{{"kind", "stats"}, {"items", items(1, Json{{"value", "1"}, {"label", repeat("l", 81)}})}},
       "stat text"},
      {"table 6 headers no rows", table(6, 0, 6, 1), ""},
      {"table 0 headers", table(0, 0, 0, 1), "table headers"},
      {"table 7 headers", table(7, 0, 7, 1), "table headers"},
      {"table 12 rows", table(2, 12, 2, 240), ""},
      {"table 13 rows", table(2, 13, 2, 1), "table rows"},
      {"table short row", table(3, 1, 2, 1), "table row width"},
      {"table cell 241", table(1, 1, 1, 241), "table cell"},
      {"code 1400", Json{{"kind", "code"}, {"source", repeat("x", 1400)}}, ""},
      {"code 1401", Json{{"kind", "code"}, {"source", repeat("x", 1401)}}, "code source"},
      {"image at caps", image(200, 200, 5'592'405), ""},
      {"image alt 201", image(201, std::nullopt, 1), "image alt"},
      {"image caption 201", image(1, 201, 1), "image caption"},
      {"image size one over", image(1, std::nullopt, 5'592'406), "image size"},
      {"external image has no size cap",
       Json{{"kind", "image"}, {"src", Json{{"type", "external"}, {"url", std::string(6'000'000, 'u')}}}},
       ""},
      {"spacer 0", Json{{"kind", "spacer"}, {"height_pct", 0}}, "spacer height"},
      {"spacer 1", Json{{"kind", "spacer"}, {"height_pct", 1}}, ""},
      {"spacer 80", Json{{"kind", "spacer"}, {"height_pct", 80}}, ""},
      {"spacer 81", Json{{"kind", "spacer"}, {"height_pct", 81}}, "spacer height"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The slide id and the block position are used here to place the block in the message. A title
    // of 601 characters gives "slide 'intro' block 2 title text out of bounds".
    auto result = validate_block(block(c.value), "intro", 2);
    if (std::string_view(c.check).empty()) {
      // The error is read only if the expectation fails, since the streamed part is not evaluated
      // on success.
      EXPECT_TRUE(result.has_value()) << app_error_fmt(result.error());
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(app_error_fmt(result.error()),
              std::string("invalid slide deck: slide 'intro' block 2 ") + c.check + " out of bounds");
  }
}

TEST(ValidateTest, NestedBlockReportsItsPositionWithinTheColumn) {
  SlideDeck deck = base_deck();
  // The spacers give no height, so they pass only because the reader's default lies within the
  // bounds. If it did not, the error would name block 0 and not the paragraph behind them.
  Json column =
      Json{{"blocks",
            Json::array({Json{{"kind", "spacer"}}, Json{{"kind", "spacer"}}, text_block("paragraph", 601)})}};
  deck.slides[0].blocks.push_back(block(Json{{"kind", "columns"}, {"columns", Json::array({column})}}));
  auto result = validate_deck(deck);
  ASSERT_FALSE(result.has_value());
  // The 2 is the paragraph's place among the blocks of its column, counted from zero. The message
  // names the slide but does not say that the block sits inside a column.
  EXPECT_EQ(app_error_fmt(result.error()), "invalid slide deck: slide 's0' block 2 text out of bounds");
}

// Reads the large fixture and validates it, which ties the two together: a limit lowered below
// what the fixture holds, or a fixture grown past a limit, fails here with the message of the
// check.
TEST(ValidateTest, FullFixtureDeckPasses) {
  auto deck = deck_from_value(fake::full_deck_json("d1", "w1"));
  ASSERT_TRUE(deck.has_value()) << deck.error();
  auto result = validate_deck(*deck);
  EXPECT_TRUE(result.has_value()) << app_error_fmt(result.error());
}

}  // namespace
}  // namespace tovik
