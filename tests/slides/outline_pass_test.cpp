// The outline pass: its prompts as sent, the reading of replies with the repair exchange, and the
// checks that end every plan with a closing slide.
#include "slides/outline_pass.hpp"

#include <gtest/gtest.h>

#include "slides/slide_chat_provider.hpp"

namespace tovik {
namespace {

// The default intent and the topic "t" make each slide usable, so a test that wants a blank slide
// has to build it by hand. The topic also shows whether a rewritten closing slide had its topics
// cleared.
OutlineSlide outline_slide(std::string title, std::string hint, std::string intent = "why") {
  return OutlineSlide{std::move(title), std::move(hint), std::move(intent), {"t"}, {}};
}

// Gives a reply that parses without repair. The last slide takes last_hint: with "closing" the
// plan keeps its length, and with another hint a closing slide would be added.
std::string outline_reply(std::size_t slides, std::string_view last_hint) {
  Json s = Json::array();
  for (std::size_t i = 0; i < slides; ++i) {
    s.push_back({{"title", "S" + std::to_string(i)},
                 {"layout_hint", i + 1 == slides ? std::string(last_hint) : "title_and_content"},
                 {"intent", "i"},
                 {"topics", Json::array({"a"})}});
  }
  return Json{{"title", "Deck"}, {"subtitle", " "}, {"description", "d"}, {"slides", s}}.dump();
}

TEST(OutlinePassTest, SystemPromptIsTheFixedText) {
  // Counts bytes, so a dash outside ASCII weighs three. A change to the prompt that alters its
  // length must change this number.
  EXPECT_EQ(kOutlineSystemPrompt.size(), 3667u);
  EXPECT_TRUE(kOutlineSystemPrompt.starts_with(
      "You design presentation slide decks from grounded source material.\n\nReturn a single JSON object"));
  EXPECT_NE(
      kOutlineSystemPrompt.find("\n\nCoverage rules (most important \u2014 read carefully):\n- Read every"),
      std::string_view::npos);
  // The blank line between the JSON shape and the rules must survive, since without it the two
  // sections would run together.
  EXPECT_NE(kOutlineSystemPrompt.find("}\n\nCoverage rules"), std::string_view::npos);
  EXPECT_TRUE(kOutlineSystemPrompt.ends_with(
      "- Follow the slide count directive in the user message. The hard cap is 40 regardless.\n"
      "- Pure JSON \u2014 no commentary outside the object."));
}

// The title and closing slides are part of the count, so the budget is the target minus two: 45 is
// capped to 30 and leaves 28.
TEST(OutlinePassTest, CountDirectiveCapsAndReadsZeroAsOne) {
  struct Case {
    std::optional<std::uint64_t> target;
    std::string_view want_start;
    std::string_view budget;
  };
  // For 0 the target becomes 1, and 1 minus 2 must come out as 0 remaining and not as a wrapped
  // unsigned number. Title and closing are then both given as slide 1.
  const Case cases[] = {
      {0,
       "Target slide count: exactly 1 slides INCLUDING a `title_slide` as slide 1 and a `closing` slide as "
       "slide 1 ",
       "remaining 0 slide(s)"},
      {2, "Target slide count: exactly 2 slides", "remaining 0 slide(s)"},
      {45, "Target slide count: exactly 30 slides", "remaining 28 slide(s)"},
      {12, "Target slide count: exactly 12 slides", "as slide 12 that wraps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.target);
    const std::string d = outline_count_directive(c.target);
    EXPECT_TRUE(d.starts_with(c.want_start)) << d;
    EXPECT_NE(d.find(c.budget), std::string::npos) << d;
    EXPECT_TRUE(d.ends_with(" for content. Aim for this exact count; do not pad.")) << d;
  }
  // No target is not the same as 0: the model is given a range to choose from and no exact count.
  EXPECT_EQ(
      outline_count_directive(std::nullopt),
      "Target slide count: choose what fits the source \u2014 typically 6\u201330. Use fewer slides for "
      "short "
      "or single-topic documents and more only when the source has enough distinct sections to fill them. "
      "The deck MUST start with a `title_slide` and MUST end with a `closing` slide that summarises the key "
      "takeaways.");
}

TEST(OutlinePassTest, UserMessageFollowsTheTemplate) {
  SlideGenerationOptions options;
  // A focus of blanks counts as no focus and gets the general wording. The tone below is trimmed,
  // while audience and language show their defaults.
  options.focus = "  \t ";
  options.tone = " bold ";
  options.target_slides = 5;
  options.density = Density::dense;
  // The excerpts already end in a blank line and the template adds its own, which explains the
  // four line breaks before the last sentence.
  EXPECT_EQ(
      outline_user_message(options, "[1] a.md\nx\n\n"),
      "Focus: general overview of the documents\nTone: bold\nAudience: general audience\nLanguage: auto\n\n"
      "Density: dense (6\u20137 bullets, more text per slide)\n" +
          outline_count_directive(5) +
          "\n\nGrounding excerpts:\n\n[1] a.md\nx\n\n\n\nReturn the outline JSON now.");
}

TEST(OutlinePassTest, ParsesFencedAndWrappedRepliesAndReportsTheRawReadingError) {
  // Has no subtitle, description or layout hints, so a reply without those fields must still
  // parse.
  const std::string object = R"({"title":"T","slides":[{"title":"a"}]})";
  // The same object comes bare, in a fence with and without a language tag, and between other
  // words. All four have to give the same outline.
  for (const std::string& reply : {object, "```json\n" + object + "\n```", "```\n" + object + "\n```",
                                   "Here it is: " + object + " Thanks!"}) {
    SCOPED_TRACE(reply);
    auto parsed = parse_outline_json(reply);
    ASSERT_TRUE(parsed) << app_error_fmt(parsed.error());
    EXPECT_EQ(parsed->title, "T");
    ASSERT_EQ(parsed->slides.size(), 1u);
  }
  auto none = parse_outline_json("no json here");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), ErrorKind::json);
}

// A plan has at most 40 slides and ends with a closing slide. Below 40 one is appended. At 40
// there is no room, so the last slide is turned into the closing one.
TEST(OutlinePassTest, ClosingRuleAppendsOrRewritesTheLastEntry) {
  {
    OutlineRaw raw;
    // 39 slides leave exactly one free place, so this is the longest plan that can still be
    // appended to.
    for (int i = 0; i < 39; ++i) raw.slides.push_back(outline_slide("s", "title_and_content"));
    auto r = normalize_outline(raw);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->plan.size(), 40u);
    EXPECT_EQ(r->plan.back().title, "Key takeaways");
    EXPECT_EQ(r->plan.back().layout_hint, "closing");
    EXPECT_TRUE(r->plan.back().topics.empty());
  }
  {
    OutlineRaw raw;
    // The list is cut to 40 first, which makes s39 the last. It keeps its title, gets the closing
    // hint, loses its topics and has its old intent quoted after the new one.
    for (int i = 0; i < 45; ++i)
      raw.slides.push_back(outline_slide("s" + std::to_string(i), "two_column", "old"));
    auto r = normalize_outline(raw);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->plan.size(), 40u);
    EXPECT_EQ(r->plan.back().title, "s39");
    EXPECT_EQ(r->plan.back().layout_hint, "closing");
    EXPECT_TRUE(r->plan.back().topics.empty());
    EXPECT_EQ(r->plan.back().intent,
              "Wrap up the deck \u2014 summarise the key takeaways and close out. Original intent: old");
  }
  {
    OutlineRaw raw;
    // Just the last slide has a blank intent. There is nothing to quote, so the other wording is
    // used, without an "Original intent" part.
    for (int i = 0; i < 40; ++i) raw.slides.push_back(outline_slide("s", "two_column", i == 39 ? " " : "x"));
    auto r = normalize_outline(raw);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->plan.back().intent,
              "Wrap up the deck: summarise the key takeaways from the source and end with a clear closing "
              "thought.");
  }
  {
    OutlineRaw raw;
    // 120 characters are cut to 89 and an ellipsis, 90 in all. The blank subtitle becomes absent
    // and not an empty string.
    raw.title = std::string(120, 'T');
    raw.subtitle = "  ";
    raw.slides = {outline_slide("a", "title_slide"), outline_slide("b", "Closing")};
    auto r = normalize_outline(raw);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->plan.size(), 2u) << "a hint that normalises to closing adds nothing";
    EXPECT_EQ(r->title, std::string(89, 'T') + "\u2026");
    EXPECT_FALSE(r->subtitle);
  }
  {
    // A deck refuses a title with a line break: the model's become spaces.
    OutlineRaw raw;
    // Breaks and tabs turn into spaces and the ends are trimmed, giving "Two lines".
    raw.title = "\tTwo\nlines\r\n";
    // The escape ends after 01 because t is not a hexadecimal digit. A following letter from a to
    // f would be read as part of it.
    raw.subtitle = "sub\x01title";
    raw.slides = {outline_slide("a", "title_slide")};
    auto r = normalize_outline(raw);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->title, "Two lines");
    EXPECT_EQ(r->subtitle, "sub title");
  }
}

// An outline with no slides and one whose slides are all blank give different messages, so the two
// checks have to stay separate and in this order.
TEST(OutlinePassTest, RefusesOutlinesWithoutUsableSlides) {
  auto empty = normalize_outline(OutlineRaw{});
  ASSERT_FALSE(empty);
  EXPECT_EQ(app_error_fmt(empty.error()),
            "the model returned no outline slides \u2014 try again with a more specific focus");
  OutlineRaw blank;
  // A layout hint alone doesn't make a slide usable: title, intent and topics are all empty here.
  blank.slides = {OutlineSlide{"", "title_slide", "", {}, {}}};
  auto unusable = normalize_outline(blank);
  ASSERT_FALSE(unusable);
  EXPECT_EQ(app_error_fmt(unusable.error()), "outline contained no usable slides after validation");
}

// The server must be declared before the provider, which is built from it. Members are destroyed
// in reverse order, so the provider also goes before the server it was built from.
class OutlineExchangeTest : public ::testing::Test {
 protected:
  FakeSlideChatServer server_;
  std::shared_ptr<ChatProvider> provider_ = testing_support::slide_chat_provider(server_);
  CancelTokenPtr token_ = CancelToken::make();
};

TEST_F(OutlineExchangeTest, RepairsAnUnreadableFirstReplyOnce) {
  // 9 + 1300 = 1309 characters, which is longer than the 1200 of a failed reply that are sent
  // back.
  const std::string junk = "not json " + std::string(1300, 'x');
  server_.set_script([&](SlidePrompt, const Json&, std::size_t nth) {
    return SlideChatAnswer{200, nth == 0 ? junk : outline_reply(3, "closing"), false};
  });
  auto result = run_outline_pass(SlideGenerationOptions{}, "[1] a\nb\n\n", provider_, token_);
  ASSERT_TRUE(result) << app_error_fmt(result.error());
  EXPECT_EQ(result->plan.size(), 3u);
  EXPECT_EQ(result->title, "Deck");
  // The copy has to outlive the reference to the messages taken from it below.
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  const Json& messages = requests[1].second["messages"];
  // The repair request repeats the system and user messages and adds the failed reply and the
  // correction, so the model sees its own mistake in context.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0]["content"], std::string(kOutlineSystemPrompt));
  EXPECT_EQ(messages[2]["role"], "assistant");
  EXPECT_EQ(messages[2]["content"], junk.substr(0, 1200) + "\u2026");
  const std::string repair = messages[3]["content"];
  // The start and the end are fixed, but the parser's error between them is left open, so a change
  // in its wording doesn't break the test.
  EXPECT_TRUE(repair.starts_with("Your previous response could not be parsed as JSON. Error: ")) << repair;
  EXPECT_TRUE(
      repair.ends_with(". Please repeat the response as strict JSON only. No markdown, no commentary."));
}

TEST_F(OutlineExchangeTest, FailsAfterASecondUnreadableReplyAndPassesChatErrorsOn) {
  server_.set_script([](SlidePrompt, const Json&, std::size_t) {
    return SlideChatAnswer{200, "nope", false};
  });
  auto twice = run_outline_pass(SlideGenerationOptions{}, "x", provider_, token_);
  ASSERT_FALSE(twice);
  EXPECT_TRUE(app_error_fmt(twice.error()).starts_with("outline JSON parse still failed after retry: "));
  // Two calls are the first try and one repair. This is checked before the cancelled run below, so
  // that run can't affect the count.
  EXPECT_EQ(server_.calls(SlidePrompt::outline), 2u);

  token_->cancel();
  auto cancelled = run_outline_pass(SlideGenerationOptions{}, "x", provider_, token_);
  ASSERT_FALSE(cancelled);
  // A cancellation must keep its own kind and not be reported as an unreadable outline, so that
  // callers can tell the two apart.
  EXPECT_EQ(cancelled.error().kind(), ErrorKind::cancelled);
}

}  // namespace
}  // namespace tovik
