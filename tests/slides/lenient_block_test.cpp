// Lenient reading of model blocks and clamping to the stored caps, with the examples that show each rule.
#include "slides/lenient_block.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "slides/validate.hpp"

namespace tovik {
namespace {

// A null value is returned after a failed parse, so the caller can go on and the failure names the
// text. ASSERT can't be used in a function with a return value.
Json parse(std::string_view text) {
  auto v = parse_json_strict(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Json();
}

// Reads a block without clamping it, so tests can tell the two steps apart. On an error it records
// the message and returns a default block.
SlideBlock lenient(std::string_view text) {
  auto block = lenient_block_from_value(parse(text));
  EXPECT_TRUE(block) << (block ? "" : block.error());
  return block ? *block : SlideBlock{};
}

// The kind is matched exactly, without trimming or folding case. That is stricter than emphasis,
// style and tone, where " LEAD " or "Warning" is accepted.
TEST(LenientBlockTest, RefusesValuesWithoutAKnownKind) {
  struct Case {
    std::string_view value;
    std::string_view error;
  };
  const Case cases[] = {
      {R"({"text":"x"})", "missing kind"},
      {R"({"kind":3})", "missing kind"},
      {R"({"kind":null})", "missing kind"},
      {R"("title")", "missing kind"},
      {R"([{"kind":"title"}])", "missing kind"},
      {R"({"kind":"Title"})", "unknown block kind: Title"},
      {R"({"kind":" title"})", "unknown block kind:  title"},
      {R"({"kind":"slide"})", "unknown block kind: slide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto got = lenient_block_from_value(parse(c.value));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
}

// Apart from the kind, wrong or absent fields fall back to defaults and don't refuse the block.
// Text keeps its outer blanks ("  T  "), because trimming belongs to clamp_block. Number fields
// take JSON integers: level 2.0 and "2" both give the default 1, and a depth of 1.0 gives 0.
TEST(LenientBlockTest, BuildsEachKindWithItsDefaults) {
  using B = SlideBlock;
  struct Case {
    std::string_view value;
    SlideBlock want;
  };
  // Levels are reduced to eight bits before they are limited to 1 to 3: 258 becomes 2, and 256
  // becomes 0 and then 1. A spacer of 300 becomes 44 in the same way. In tables a header that
  // isn't a string is dropped, but such a cell becomes an empty string so that later cells keep
  // their place. A row that isn't an array is dropped and an empty one stays. For images, just the
  // query is read: src, alt and caption from the model are ignored.
  const Case cases[] = {
      {R"({"kind":"title"})", B{B::Title{"", 1}}},
      {R"({"kind":"title","text":"  T  ","level":7})", B{B::Title{"  T  ", 3}}},
      {R"({"kind":"title","text":"T","level":0})", B{B::Title{"T", 1}}},
      {R"({"kind":"title","text":"T","level":"2"})", B{B::Title{"T", 1}}},
      {R"({"kind":"title","text":"T","level":2.0})", B{B::Title{"T", 1}}},
      {R"({"kind":"title","text":"T","level":-2})", B{B::Title{"T", 1}}},
      {R"({"kind":"title","text":"T","level":258})", B{B::Title{"T", 2}}},
      {R"({"kind":"title","text":"T","level":256})", B{B::Title{"T", 1}}},
      {R"({"kind":"title","text":5})", B{B::Title{"", 1}}},
      {R"({"kind":"subtitle","text":"s"})", B{B::Subtitle{"s"}}},
      {R"({"kind":"paragraph","text":"p","emphasis":" LEAD "})", B{B::Paragraph{"p", Emphasis::lead}}},
      {R"({"kind":"paragraph","text":"p","emphasis":"Quote"})", B{B::Paragraph{"p", Emphasis::quote}}},
      {R"({"kind":"paragraph","text":"p","emphasis":"bold"})", B{B::Paragraph{"p", Emphasis::normal}}},
      {R"({"kind":"paragraph","text":"p","emphasis":1})", B{B::Paragraph{"p", Emphasis::normal}}},
      {R"({"kind":"bullets","items":["x",{"text":"a","depth":5},{"depth":1},{"text":"b","icon":"*","depth":1.0}],
          "style":"  Numbered "})",
       B{B::Bullets{{BulletItem{"a", 2, std::nullopt}, BulletItem{"b", 0, "*"}}, BulletStyle::number}}},
      {R"({"kind":"bullets","items":{"text":"a"},"style":"checkmark"})",
       B{B::Bullets{{}, BulletStyle::check}}},
      {R"({"kind":"bullets","style":"star"})", B{B::Bullets{{}, BulletStyle::disc}}},
      {R"({"kind":"stats","items":[{"value":"1","label":"l","trend":"Up"},{"value":"2"},
          {"value":"3","label":"m","trend":"down"}]})",
       B{B::Stats{{StatItem{"1", "l", std::nullopt}, StatItem{"3", "m", Trend::down}}}}},
      {R"({"kind":"quote","text":"q","attribution":7})", B{B::Quote{"q", std::nullopt}}},
      {R"({"kind":"quote","text":"q","attribution":""})", B{B::Quote{"q", ""}}},
      {R"({"kind":"table","headers":["A",1,"B"],"rows":[["x",2,"y","z"],"bare",[]]})",
       B{B::Table{{"A", "B"}, {{"x", "", "y", "z"}, {}}}}},
      {R"({"kind":"table","headers":"A","rows":{}})", B{B::Table{}}},
      {R"({"kind":"code","language":5,"source":"s"})", B{B::Code{"text", "s"}}},
      {R"({"kind":"code","language":"","source":1})", B{B::Code{"", ""}}},
      {R"({"kind":"image","query":"q","alt":"a","caption":"c","src":{"type":"external","url":"http://x"}})",
       B{B::Image{ImageSource{ImageSource::AiSuggestion{"q"}}, std::nullopt, ""}}},
      {R"({"kind":"image"})", B{B::Image{ImageSource{ImageSource::AiSuggestion{""}}, std::nullopt, ""}}},
      {R"({"kind":"callout","text":"c","tone":"Warning"})", B{B::Callout{"c", CalloutTone::warn}}},
      {R"({"kind":"callout","text":"c","tone":"insight"})", B{B::Callout{"c", CalloutTone::insight}}},
      {R"({"kind":"callout","text":"c","tone":"danger"})", B{B::Callout{"c", CalloutTone::info}}},
      {R"({"kind":"spacer"})", B{B::Spacer{8}}},
      {R"({"kind":"spacer","height_pct":300})", B{B::Spacer{44}}},
      {R"({"kind":"spacer","height_pct":"20"})", B{B::Spacer{8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Compares whole blocks, so a field that should have been ignored shows up as well.
    EXPECT_EQ(lenient(c.value), c.want);
  }
}

// Nested blocks are clamped during reading, unlike blocks at the top level. Here " t " comes out
// as "t" and a spacer of 0 as 1.
TEST(LenientBlockTest, ColumnsCarryClampedNestedBlocks) {
  using B = SlideBlock;
  struct Case {
    std::string_view value;
    SlideBlock want;
  };
  // In the second case the blocks with an unknown or absent kind vanish without failing their
  // column. A column needs an array under "blocks": the one without it and the one with an object
  // are dropped, while the last stays with no blocks, its heading 3 being ignored.
  const Case cases[] = {
      // The blank paragraph is clamped away; the column stays, with no blocks.
      {R"({"kind":"columns","columns":[{"blocks":[{"kind":"paragraph","text":"   "}]}]})",
       B{B::Columns{{ColumnContent{std::nullopt, {}}}}}},
      {R"({"kind":"columns","columns":[{"heading":"H","blocks":[{"kind":"title","text":" t "},{"kind":"nope"},
          {"text":"no kind"},{"kind":"spacer","height_pct":0}]},{"heading":"no blocks"},{"blocks":{}},
          {"heading":3,"blocks":[]}]})",
       B{B::Columns{
           {ColumnContent{"H", {B{B::Title{"t", 1}}, B{B::Spacer{1}}}}, ColumnContent{std::nullopt, {}}}}}},
      {R"({"kind":"columns","columns":"x"})", B{B::Columns{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(lenient(c.value), c.want);
  }
  // Reading keeps a column with neither heading nor blocks, but clamping drops it. No column is
  // left then, so the whole block goes.
  EXPECT_FALSE(clamp_block(lenient(cases[0].value)));
}

// clamp_block returns nothing when no content is left, and otherwise a block within the caps.
// Blank entries are removed before the cap is applied, so they don't use up places in a list.
TEST(LenientBlockTest, ClampCutsTextsAndListsToTheCaps) {
  using B = SlideBlock;
  std::vector<BulletItem> ten;
  std::vector<BulletItem> twelve_three_blank;
  for (int i = 0; i < 10; ++i) ten.push_back(BulletItem{"i" + std::to_string(i), 0, std::nullopt});
  // Items 0 to 2 are blank and 3 to 11 hold text. All have depth 5, so the result must also show
  // the depth limited to 2.
  for (int i = 0; i < 12; ++i)
    twelve_three_blank.push_back(BulletItem{i < 3 ? " " : "i" + std::to_string(i), 5, std::nullopt});
  std::vector<BulletItem> first_eight(ten.begin(), ten.begin() + 8);
  std::vector<BulletItem> four_to_eleven;
  // Nine items hold text, i3 to i11. The first eight are kept, so i11 is the one that the cap
  // removes.
  for (int i = 3; i < 11; ++i) four_to_eleven.push_back(BulletItem{"i" + std::to_string(i), 2, std::nullopt});

  const std::string long_text(700, 'x');
  // The ellipsis counts as one character of the 600, although it takes three bytes in UTF-8. The
  // caps therefore count characters and not bytes.
  const std::string cut600 = std::string(599, 'x') + "…";
  struct Case {
    const char* name;
    SlideBlock in;
    // No value means that the block is dropped altogether.
    std::optional<SlideBlock> want;
  };
  // Dropping the blank table header doesn't move the cells: the row x, "", y, z is cut to its
  // first two, so B gets "" and not y. Short rows are padded with empty cells. A blank attribution
  // becomes absent, but a blank caption stays present as "". Code loses blanks at its end and
  // keeps the indentation in front. Of the five columns the first is empty and dropped, then three
  // are kept, so "c" goes. Column "b" stays for its heading although its one block was blank.
  const Case cases[] = {
      {"title trimmed", B{B::Title{"  T\n", 2}}, B{B::Title{"T", 2}}},
      {"title cut to 600", B{B::Title{long_text, 1}}, B{B::Title{cut600, 1}}},
      {"blank title", B{B::Title{" \u3000 ", 1}}, std::nullopt},
      {"blank subtitle", B{B::Subtitle{""}}, std::nullopt},
      {"paragraph keeps emphasis", B{B::Paragraph{" p ", Emphasis::lead}},
       B{B::Paragraph{"p", Emphasis::lead}}},
      {"blank callout", B{B::Callout{"\t", CalloutTone::warn}}, std::nullopt},
      {"ten bullets keep eight", B{B::Bullets{ten, BulletStyle::check}},
       B{B::Bullets{first_eight, BulletStyle::check}}},
      {"blank bullets skipped before counting", B{B::Bullets{twelve_three_blank, BulletStyle::disc}},
       B{B::Bullets{four_to_eleven, BulletStyle::disc}}},
      {"all bullets blank", B{B::Bullets{{BulletItem{" ", 0, std::nullopt}}, BulletStyle::disc}},
       std::nullopt},
      {"stats cut and filtered",
       B{B::Stats{{StatItem{std::string(30, '9'), " L ", Trend::up}, StatItem{" ", "x", std::nullopt},
                   StatItem{"1", "a", std::nullopt}, StatItem{"2", "b", std::nullopt},
                   StatItem{"3", "c", std::nullopt}, StatItem{"4", "d", std::nullopt}}}},
       B{B::Stats{{StatItem{std::string(23, '9') + "…", "L", Trend::up}, StatItem{"1", "a", std::nullopt},
                   StatItem{"2", "b", std::nullopt}, StatItem{"3", "c", std::nullopt}}}}},
      {"quote with blank attribution", B{B::Quote{"q", "   "}}, B{B::Quote{"q", std::nullopt}}},
      {"quote attribution cut to 120", B{B::Quote{"q", std::string(130, 'a')}},
       B{B::Quote{"q", std::string(119, 'a') + "…"}}},
      {"table rows fitted to headers", B{B::Table{{"A", " ", "B"}, {{"x", "", "y", "z"}, {}}}},
       B{B::Table{{"A", "B"}, {{"x", ""}, {"", ""}}}}},
      {"table without headers", B{B::Table{{" "}, {{"x"}}}}, std::nullopt},
      {"code keeps indentation", B{B::Code{"py", "  x = 1\n\n"}}, B{B::Code{"py", "  x = 1"}}},
      {"blank code", B{B::Code{"py", " \n"}}, std::nullopt},
      {"image caption blank stays present",
       B{B::Image{ImageSource{ImageSource::AiSuggestion{"q"}}, "   ", " alt "}},
       B{B::Image{ImageSource{ImageSource::AiSuggestion{"q"}}, "", "alt"}}},
      {"image alt cut to 200",
       B{B::Image{ImageSource{ImageSource::File{"a.png"}}, std::nullopt, std::string(250, 'a')}},
       B{B::Image{ImageSource{ImageSource::File{"a.png"}}, std::nullopt, std::string(199, 'a') + "…"}}},
      {"spacer 0", B{B::Spacer{0}}, B{B::Spacer{1}}},
      {"spacer 200", B{B::Spacer{200}}, B{B::Spacer{80}}},
      {"columns: empty ones dropped, three kept",
       B{B::Columns{{ColumnContent{" ", {}}, ColumnContent{"a", {}},
                     ColumnContent{std::nullopt, {B{B::Title{" t ", 1}}}},
                     ColumnContent{"b", {B{B::Subtitle{" "}}}}, ColumnContent{"c", {}}}}},
       B{B::Columns{{ColumnContent{"a", {}}, ColumnContent{std::nullopt, {B{B::Title{"t", 1}}}},
                     ColumnContent{"b", {}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clamp_block(c.in), c.want);
  }
}

// Follows one table through both steps. Reading gives headers A and B with the rows x, "", y, z
// and an empty one. Clamping then cuts the first row to two cells and pads the second to two.
TEST(LenientBlockTest, LenientTableClampsToRowsOfHeaderWidth) {
  auto block =
      clamp_block(lenient(R"({"kind":"table","headers":["A",1,"B"],"rows":[["x",2,"y","z"],"bare",[]]})"));
  ASSERT_TRUE(block);
  EXPECT_EQ(*block, (SlideBlock{SlideBlock::Table{{"A", "B"}, {{"x", ""}, {"", ""}}}}));
}

// Ties the two sets of limits together: whatever clamp_block returns for these oversized inputs
// must be accepted by validate_block. A cap raised in the clamp but not in the validator would
// fail here.
TEST(LenientBlockTest, ClampedModelBlocksPassDeckValidation) {
  const std::string huge(5000, 'w');
  // Builds 20 rows of eight cells as JSON text, with a comma in front of each row but the first,
  // as a trailing comma would not parse strictly.
  const std::string rows = [] {
    std::string r;
    for (int i = 0; i < 20; ++i) r += std::string(i ? "," : "") + R"(["a","b","c","d","e","f","g","h"])";
    return r;
  }();
  // The values go past limits on text length, list length or spacer height. The columns case does
  // several at once: a long heading, more than three columns and a nested spacer of 255.
  const std::string values[] = {
      R"({"kind":"paragraph","text":")" + huge + R"("})",
      R"({"kind":"code","source":")" + huge + R"("})",
      R"({"kind":"table","headers":["1","2","3","4","5","6","7","8"],"rows":[)" + rows + "]}",
      R"({"kind":"stats","items":[{"value":")" + huge + R"(","label":")" + huge + R"("}]})",
      R"({"kind":"columns","columns":[{"heading":")" + huge +
          R"(","blocks":[{"kind":"spacer","height_pct":255}]},{"blocks":[]},{"heading":"a","blocks":[]},
          {"heading":"b","blocks":[]},{"heading":"c","blocks":[]}]})",
      R"({"kind":"spacer","height_pct":255})",
  };
  for (const std::string& v : values) {
    // Some of the values are over 5000 characters long, so the trace shows just the first 60.
    SCOPED_TRACE(v.substr(0, 60));
    auto block = clamp_block(lenient(v));
    // Stops the test if the block was dropped, because the next line dereferences it.
    ASSERT_TRUE(block);
    auto valid = validate_block(*block, "s-0", 0);
    EXPECT_TRUE(valid) << (valid ? "" : app_error_fmt(valid.error()));
  }
}

}  // namespace
}  // namespace tovik
