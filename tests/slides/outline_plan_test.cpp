// Slide plans from an outline, numbered lines, result slots and slide summary lines.
#include "slides/outline_plan.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"

namespace tovik {
namespace {

// The default intent "i" keeps a slide in the plan even when its title is empty, so a case that
// wants a slide dropped has to pass "" for both title and intent. The fifth member always stays
// empty here.
OutlineSlide outline(std::string title, std::string hint = "", std::string intent = "i",
                     std::vector<std::string> topics = {}) {
  return OutlineSlide{std::move(title), std::move(hint), std::move(intent), std::move(topics), {}};
}

TEST(OutlinePlanTest, KeepsAtMostMaxSlidesAndNeverLooksBeyond) {
  std::vector<OutlineSlide> slides;
  // All 45 titles are non-empty, so no slide is dropped for its content and the limit of 40 alone
  // decides the count. The cut keeps the front of the outline: the last plan is S39, and S40 to
  // S44 are gone.
  for (int i = 0; i < 45; ++i) slides.push_back(outline("S" + std::to_string(i), "content"));
  const auto plans = plan_slides_from_outline(slides, 40);
  ASSERT_EQ(plans.size(), 40u);
  EXPECT_EQ(plans.back().title, "S39");
  EXPECT_EQ(outline_titles(plans).front(), "S0");
}

TEST(OutlinePlanTest, FirstSlideGetsAUsableLayoutHint) {
  struct Case {
    const char* name;
    std::vector<OutlineSlide> slides;
    std::vector<std::string> hints;
  };
  // The first slide's hint has to be a known layout, otherwise title_slide takes its place; later
  // hints are only trimmed and lowercased, so the unknown "intro" survives there. "First" means
  // the position in the input: in the last case the slide at index 0 has neither title nor intent
  // and is dropped, yet B, now the first plan, keeps "intro" because it stood at index 1.
  const Case cases[] = {
      {"unknown first hint replaced, later kept",
       {outline("A", "intro"), outline("B", "intro")},
       {"title_slide", "intro"}},
      {"known first hint trimmed and lowered",
       {outline("A", "  Title "), outline("B", " Two_Column ")},
       {"title", "two_column"}},
      {"empty first hint replaced", {outline("A", "")}, {"title_slide"}},
      {"full lowercasing of later hints",
       {outline("A", "quote"), outline("B", "ÜBERSICHT")},
       {"quote", "übersicht"}},
      {"dropped first slide still counts", {outline("", "intro", ""), outline("B", "intro")}, {"intro"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plans = plan_slides_from_outline(c.slides, 40);
    std::vector<std::string> hints;
    for (const SlidePlan& p : plans) hints.push_back(p.layout_hint);
    // Comparing whole vectors also checks how many plans came out, which the case with a dropped
    // slide depends on.
    EXPECT_EQ(hints, c.hints);
  }
}

TEST(OutlinePlanTest, ClipsTitleAndIntentAndDropsSlidesWithNeither) {
  const std::string title100(100, 't');
  const std::string intent240(240, 'i');
  // The second slide has a topic but neither title nor intent, and a topic alone does not keep it.
  // The third has an empty title and survives on its intent, so two plans remain.
  auto plans =
      plan_slides_from_outline({outline(title100, "content", intent240),
                                outline("", "content", "", {"topic"}), outline("", "x", " only intent ")},
                               40);
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0].title, std::string(89, 't') + "…");
  // The limit counts characters, not bytes: 89 letters plus the ellipsis make 90, although the
  // ellipsis takes three bytes in UTF-8 and the string is 92 bytes long.
  EXPECT_EQ(char_count(plans[0].title), 90u);
  EXPECT_EQ(plans[0].intent, intent240);
  EXPECT_EQ(plans[1].intent, " only intent ");  // not trimmed
}

TEST(OutlinePlanTest, TopicsAreTrimmedDeduplicatedIgnoringCaseAndCapped) {
  struct Case {
    const char* name;
    std::vector<std::string> topics;
    std::vector<std::string> want;
  };
  // In the first case 11 topics come in. "revenue " repeats "Revenue" once trimmed and lowercased,
  // and the empty one is skipped, which leaves nine; the cap of eight then cuts G. Skipped topics
  // therefore use up no place under the cap. Of two equal topics the first spelling stays, as with
  // "Été". A topic of 120 characters becomes 99 plus the ellipsis, 100 in all.
  const Case cases[] = {
      {"the worked example",
       {"Revenue", "revenue ", "", "  Costs", "A", "B", "C", "D", "E", "F", "G"},
       {"Revenue", "Costs", "A", "B", "C", "D", "E", "F"}},
      {"non-ASCII case", {"Été", "ÉTÉ", "\u3000été"}, {"Été"}},
      {"long topic clipped", {std::string(120, 'x')}, {std::string(99, 'x') + "…"}},
      {"blank only", {" ", "\t\n"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plans = plan_slides_from_outline({outline("T", "content", "i", c.topics)}, 40);
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].topics, c.want);
  }
}

TEST(OutlinePlanTest, NumberedLinesCountFromOffset) {
  // The offset is the number of items already listed, so the first line shows offset + 1. The
  // parentheses round the expected vector keep the preprocessor from splitting it at the commas
  // inside the braces.
  EXPECT_EQ(numbered_lines({"a", "b"}, 0), (std::vector<std::string>{"  1. a", "  2. b"}));
  // The indent stays at two spaces when the number grows to two digits; numbers are not padded to
  // line up.
  EXPECT_EQ(numbered_lines({"x"}, 9), (std::vector<std::string>{"  10. x"}));
  EXPECT_TRUE(numbered_lines({}, 0).empty());
}

TEST(OutlinePlanTest, EmptySlotsBecomePlaceholdersWithPositionIds) {
  // A slot's index is the slide's position in the deck. Slot 1 is left unset on purpose, between
  // two filled ones, to show that a gap neither shifts nor removes its neighbours.
  auto slots = empty_slide_slots(3);
  ASSERT_EQ(slots.size(), 3u);
  Slide a;
  a.id = "s-0-aaaaaaaa";
  Slide c;
  c.id = "s-2-cccccccc";
  slots[0] = a;
  slots[2] = c;
  const auto slides = collect_slide_results(std::move(slots));
  ASSERT_EQ(slides.size(), 3u);
  EXPECT_EQ(slides[0], a);
  EXPECT_EQ(slides[2], c);
  const Slide& placeholder = slides[1];
  ASSERT_EQ(placeholder.id.size(), 12u);
  EXPECT_EQ(placeholder.id.substr(0, 4), "s-1-");
  // The eight characters after "s-1-" have to be lowercase hex digits. Their value is not pinned,
  // so the test checks only the shape of the id.
  EXPECT_EQ(placeholder.id.find_first_not_of("0123456789abcdef", 4), std::string::npos);
  EXPECT_EQ(placeholder.layout, SlideLayout::title_and_content);
  EXPECT_EQ(placeholder.status,
            (SlideStatus{SlideStatus::Kind::error, "generation cancelled before this slide finished"}));
}

TEST(OutlinePlanTest, SummaryLinesDescribeLayoutTitleAndIntent) {
  Slide with_title;
  with_title.layout = SlideLayout::two_column;
  // The title comes from the first Title block, wherever it stands: the paragraph before it is
  // passed over and "Later" is ignored.
  with_title.blocks = {SlideBlock{SlideBlock::Paragraph{"p", Emphasis::normal}},
                       SlideBlock{SlideBlock::Title{"Costs", 2}}, SlideBlock{SlideBlock::Title{"Later", 1}}};
  with_title.speaker_notes = "Compare costs\nDetails";
  Slide without_title = with_title;
  without_title.blocks.clear();
  Slide crlf;
  crlf.layout = SlideLayout::closing;
  // A Title block with empty text still counts as a title, so the line reads "title=" with nothing
  // after it. Only a slide without a Title block falls back to "Slide N".
  crlf.blocks = {SlideBlock{SlideBlock::Title{"", 1}}};
  crlf.speaker_notes = "Thanks\r\nmore";
  Slide long_notes;
  long_notes.speaker_notes = std::string(130, 'n');

  EXPECT_EQ(slide_summary_lines({with_title}, 0),
            (std::vector<std::string>{"1. layout=two_column title=Costs intent=Compare costs"}));
  // With offset 4 the three slides are numbered 5, 6 and 7, and the fallback title uses the same
  // number. The intent is the first line of the notes, without the carriage return of a CRLF
  // ending, and 130 characters are cut to 120 with no ellipsis.
  EXPECT_EQ(
      slide_summary_lines({without_title, crlf, long_notes}, 4),
      (std::vector<std::string>{"5. layout=two_column title=Slide 5 intent=Compare costs",
                                "6. layout=closing title= intent=Thanks",
                                "7. layout=title_slide title=Slide 7 intent=" + std::string(120, 'n')}));
}

}  // namespace
}  // namespace tovik
