// The content pass of one slide: its prompt texts, the reading of replies into slides, the coverage
// check and the one retry, against the loopback chat fake.
#include "slides/content_pass.hpp"

#include <gtest/gtest.h>

#include "slides/slide_chat_provider.hpp"

namespace tovik {
namespace {

using B = SlideBlock;

// Covers how one slide's content is requested from a chat model, read and checked. The prompt
// texts are built first, parse_slide_blocks turns the reply into a slide, and missing_topics
// compares that slide with the topics of its plan. If topics are missing, write_slide_content
// sends one more request and keeps the better of the two slides. A failure before there is a
// usable slide ends in a placeholder that carries the reason. The early tests call these steps
// directly; the fixture tests run the whole exchange against a scripted server.
Slide slide_of(std::vector<SlideBlock> blocks, std::string notes = "") {
  Slide s;
  s.id = "s";
  s.blocks = std::move(blocks);
  s.speaker_notes = std::move(notes);
  return s;
}

// Items get depth 0 and no icon, the same values that reading fills in when a reply leaves them
// out.
B bullets(std::vector<std::string> texts) {
  B::Bullets b;
  for (std::string& t : texts) b.items.push_back(BulletItem{std::move(t), 0, std::nullopt});
  return B{b};
}

// Builds a well-formed reply with a single bullets block. Items carry just their text, so the
// reader's defaults are used on the way in.
std::string reply_with(const std::vector<std::string>& items, std::string_view title = "T") {
  Json list = Json::array();
  for (const std::string& i : items) list.push_back({{"text", i}});
  return Json{{"title", title},
              {"layout", "title_and_content"},
              {"blocks", Json::array({{{"kind", "bullets"}, {"items", list}}})}}
      .dump();
}

TEST(ContentPassTest, SystemPromptHoldsTheRulesWordForWord) {
  const std::string_view p = kContentSystemPrompt;
  EXPECT_TRUE(
      p.starts_with("You write the body of a single presentation slide grounded in source "
                    "excerpts.\n\nReturn one JSON object with "
                    "this exact shape (no markdown fences, no prose):\n\n{\n  \"title\": \"<\u226490-char "
                    "slide title>\",\n"));
  // Each fragment is searched for on its own. Those that begin with blank lines also pin the break
  // before a section heading and the "- " after it.
  const std::string_view sentences[] = {
      "\n\nBlock shapes (each must include \"kind\"):\n\n  { \"kind\": \"title\", \"text\": \"...\", "
      "\"level\": 1|2|3 }\n",
      "  { \"kind\": \"callout\", \"text\": \"...\", \"tone\": \"info\"|\"success\"|\"warn\"|\"insight\" "
      "}\n\nLayout rules:\n- ",
      "The bullets block must contain ONE bullet per Required topic (see below); use a paragraph only when "
      "the slide "
      "has a single topic.",
      "Each column covers ONE Required topic.",
      "never leave the slide title-only.",
      "\n\nREQUIRED TOPICS \u2014 non-negotiable checklist:\n- ",
      "Dropping a topic is a hard failure.",
      "NEVER fold two topics into a single bullet, and NEVER discard a topic because the source is thin",
      "\n\nCoverage rules:\n- ",
      "Do NOT add slide-level summary bullets that are not in `Required topics`. The checklist is "
      "exhaustive.",
      "\n\nOrdering rules within a slide:\n- ",
      "\n\nContent quality rules:\n- ",
      "Do NOT invent statistics, names, technologies, or claims.",
      "Notes must mention every Required topic.",
      "Cite by the number in each excerpt's header (12 for an excerpt headed [12])",
      "Reply in the requested language; if 'auto', match the documents.",
      "Pure JSON \u2014 no markdown fences, no preface, no apology.",
  };
  for (std::string_view s : sentences) {
    SCOPED_TRACE(s);
    EXPECT_NE(p.find(s), std::string_view::npos);
  }
  // Every rule line of the rule sections starts with "- ".
  const std::size_t rules = p.find("Layout rules:\n");
  std::size_t pos = rules;
  while ((pos = p.find('\n', pos)) != std::string_view::npos) {
    ++pos;
    // On the last line the inner find gives npos, and substr cuts the oversized length to the end
    // of the text.
    const std::string_view line = p.substr(pos, p.find('\n', pos) - pos);
    // Blank lines and section headings, which end in a colon, are the two exceptions.
    if (line.empty() || line.ends_with(":")) continue;
    EXPECT_TRUE(line.starts_with("- ")) << line;
  }
}

TEST(ContentPassTest, UserMessageFollowsTheTemplate) {
  SlideGenerationOptions options;
  // The spaces test trimming: the message below has "Tone: calm".
  options.tone = " calm ";
  options.density = Density::light;
  const SlidePlan with_topics{"Revenue", "two_column", "Show revenue", {"Q1", "Q2"}, {}};
  // The index counts from 0 and the text from 1, so 2 becomes "Slide #3". The excerpts end in two
  // newlines and the template adds two more, which explains the four before the closing request.
  // Audience and language are left unset and show their defaults.
  EXPECT_EQ(content_user_message(2, with_topics, SlideLayout::two_column, options, "[1] a\nx\n\n"),
            "Slide #3 of the deck.\nSuggested title: Revenue\nLayout: two_column\nIntent: Show revenue\n"
            "Required topics (cover EVERY item, in this order):\n  1. Q1\n  2. Q2\n"
            "Total: 2 topic(s). Your slide body MUST contain a distinct block element for each.\n"
            "Tone: calm\nAudience: general audience\nLanguage: auto\nDensity: light (more whitespace, 3 "
            "bullets max)\n\n"
            "Grounding excerpts (cite by the number in each excerpt's header):\n\n[1] a\nx\n\n\n\nReturn the "
            "slide JSON now.");
  // Without topics a single line takes the place of the numbered list and its total.
  const SlidePlan none{"Hi", "", "", {}, {}};
  EXPECT_NE(content_user_message(0, none, SlideLayout::title_slide, options, "")
                .find("\nRequired topics: (none \u2014 single-topic slide; follow the intent)\nTone: "),
            std::string::npos);
  EXPECT_TRUE(
      coverage_retry_message({"A", "B"})
          .starts_with(
              "Your previous response did not address every Required topic. The following topics are missing "
              "from the "
              "slide body:\n  1. A\n  2. B\n\nRe-emit"));
}

TEST(ContentPassTest, ReadsRepliesLenientlyIntoSlides) {
  const std::string object =
      R"({"title":"Q3 results","layout":"stats","blocks":[{"kind":"paragraph","text":"p"}],)"
      R"("speaker_notes":"  n  ","citations":[0,1,3,3,99]})";
  // The same object arrives bare, in a markdown fence and after a sentence of prose; the three
  // must read alike.
  for (const std::string& reply : {object, "```json\n" + object + "\n```", "Sure! " + object}) {
    SCOPED_TRACE(reply);
    auto slide = parse_slide_blocks(reply, "s-1-x", SlideLayout::closing, 10);
    ASSERT_TRUE(slide) << slide.error();
    EXPECT_EQ(slide->id, "s-1-x");
    // "stats" is taken as another name for stats_highlight, and a layout the reader knows wins
    // over the fallback passed in.
    EXPECT_EQ(slide->layout, SlideLayout::stats_highlight);
    // One paragraph came in; the reply's title is put in front as a level 1 title block.
    ASSERT_EQ(slide->blocks.size(), 2u);
    EXPECT_EQ(slide->blocks[0], (B{B::Title{"Q3 results", 1}}));
    EXPECT_EQ(slide->speaker_notes, "n");
    // Citations count from 1 in the reply and from 0 in the slide. With 10 excerpts, 0 and 99 are
    // out of range and dropped, 1 becomes 0, and the two 3s become 2 and 2, as repeats are kept.
    EXPECT_EQ(slide->citations, (std::vector<std::uint64_t>{0, 2, 2}));
  }
  // An unknown layout name is no error; the fallback layout is used.
  auto fallback = parse_slide_blocks(R"({"layout":"weird","blocks":[{"kind":"title","text":"own"}]})", "s",
                                     SlideLayout::closing, 0);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->layout, SlideLayout::closing);
  EXPECT_EQ(fallback->blocks.size(), 1u) << "a title block suppresses the added title";

  Json many = Json::array();
  for (int i = 0; i < 15; ++i) many.push_back({{"kind", "paragraph"}, {"text", "p" + std::to_string(i)}});
  auto capped =
      parse_slide_blocks(Json{{"title", "T"}, {"blocks", many}}.dump(), "s", SlideLayout::closing, 0);
  ASSERT_TRUE(capped);
  // The title counts towards the limit of 12: 15 paragraphs plus the title make 16, and the cut
  // leaves the title and p0 to p10.
  ASSERT_EQ(capped->blocks.size(), 12u);
  EXPECT_EQ(capped->blocks[11], (B{B::Paragraph{"p10", Emphasis::normal}}));

  // Unusable blocks are skipped one by one, unlike in blocks_from_value, where one bad block fails
  // the list. The title alone is enough for a slide.
  auto title_only =
      parse_slide_blocks(R"({"title":"T","blocks":[{"kind":"nope"},7]})", "s", SlideLayout::closing, 0);
  ASSERT_TRUE(title_only);
  EXPECT_EQ(title_only->blocks.size(), 1u);
  // A blank title adds no title block, so nothing is left to show and the reply is refused.
  auto nothing =
      parse_slide_blocks(R"({"title":" ","blocks":[{"kind":"nope"}]})", "s", SlideLayout::closing, 0);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), "slide produced no usable blocks");
  auto notes = parse_slide_blocks(Json{{"title", "T"}, {"speaker_notes", std::string(5000, 'n')}}.dump(), "s",
                                  SlideLayout::closing, 0);
  ASSERT_TRUE(notes);
  // 3999 characters plus the ellipsis make 4000, so the mark counts within the limit. The reply
  // also has no "blocks" key, which is accepted.
  EXPECT_EQ(notes->speaker_notes, std::string(3999, 'n') + "\u2026");
  const std::string junk = "no json " + std::string(900, 'j');
  auto unreadable = parse_slide_blocks(junk, "s", SlideLayout::closing, 0);
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("json: ")) << unreadable.error();
  // The 908-character reply is quoted up to 800 characters, which keeps the error readable while
  // showing what the model sent.
  EXPECT_TRUE(unreadable.error().ends_with("\n--- raw output ---\n" + junk.substr(0, 800) + "\u2026"));
}

TEST(ContentPassTest, TopicsAreCoveredByThemselvesOrHalfTheirWords) {
  // Title, bullets and notes each supply words that the cases look for.
  const Slide slide = slide_of({B{B::Title{"Moving to Kubernetes", 1}}, bullets({"CI/CD pipelines", "Cost"})},
                               "We spent a budget.");
  struct Case {
    std::string topic;
    bool missing;
  };
  // Letter case is ignored, and exactly half of the words is enough: 1 of 2 passes while 1 of 3
  // does not. A topic whose words are too short to count can be covered just by appearing whole.
  const Case cases[] = {
      {"Kubernetes migration", false},  // 1 of 2 words
      {"ci/cd", false},                 // the whole topic
      {"AI/ML", true},                  // no words of 4+ characters
      {"Cloud cost budget", false},     // 2 of 3 (notes count)
      {"Cloud storage budget", true},   // 1 of 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topic);
    EXPECT_EQ(missing_topics(slide, {c.topic}).size(), c.missing ? 1u : 0u);
  }
  EXPECT_TRUE(missing_topics(slide, {}).empty());
  std::string text;
  append_block_text({B{B::Columns{{ColumnContent{"Head", {bullets({"x"})}}}}},
                     B{B::Stats{{StatItem{"42%", "growth", std::nullopt}}}},
                     B{B::Table{{"H"}, {{"c1", "c2"}}}}, B{B::Spacer{}}},
                    text);
  // Each piece of text is followed by a space, hence the one at the end. Columns give their
  // heading and then their inner blocks, stats give value before label, and a spacer adds nothing.
  EXPECT_EQ(text, "Head x 42% growth H c1 c2 ");
}

// Shares one server, provider and cancel token among the writes of a test, so request counts build
// up within it and a cancelled token stays cancelled.
class ContentExchangeTest : public ::testing::Test {
 protected:
  // The default position of 1 avoids the first slide, whose fallback layout differs.
  Slide write(const SlidePlan& plan, std::size_t position = 1) {
    return write_slide_content(provider_, "[1] a\nx\n\n", 3, position, plan, SlideGenerationOptions{},
                               token_);
  }
  void script(std::vector<SlideChatAnswer> answers) {
    // Calls are counted over the server's life; this script starts at the next one.
    const std::size_t base = server_.calls(SlidePrompt::slide);
    // Captures by value because the server calls this after script() has returned. If two calls
    // were made before, base is 2 and the call numbered 2 gets answers[0]. Calls past the end of
    // the script get a 500, so an unplanned request fails visibly.
    server_.set_script([answers, base](SlidePrompt, const Json&, std::size_t nth) {
      return nth - base < answers.size() ? answers[nth - base] : SlideChatAnswer{500, "", false};
    });
  }
  FakeSlideChatServer server_;
  // Built from server_, which therefore has to be declared before it.
  std::shared_ptr<ChatProvider> provider_ = testing_support::slide_chat_provider(server_);
  CancelTokenPtr token_ = CancelToken::make();
};

// The second reply replaces the first just when it misses fewer topics; a tie, an error or
// unreadable text keeps the first slide.
TEST_F(ContentExchangeTest, RetriesOnceAndKeepsTheSlideMissingFewerTopics) {
  const SlidePlan plan{"T", "title_and_content", "i", {"Alpha", "Bravo", "Charlie"}, {}};
  struct Case {
    const char* name;
    std::vector<SlideChatAnswer> answers;
    std::string want_first_item;
  };
  // Names none of the three topics, so a retry is due in each case.
  const std::string first = reply_with({"nothing here"}, "first");
  // The first case goes from three missing topics to one and switches slides. In the second, "zzz"
  // still misses three, and the tie keeps the first slide.
  const Case cases[] = {
      {"retry covers more",
       {{200, first, false}, {200, reply_with({"Alpha", "Bravo"}, "second"), false}},
       "Alpha"},
      {"retry covers as few",
       {{200, first, false}, {200, reply_with({"zzz"}, "second"), false}},
       "nothing here"},
      {"retry fails", {{200, first, false}, {500, "", false}}, "nothing here"},
      {"retry unreadable", {{200, first, false}, {200, "sorry", false}}, "nothing here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server_.requests().size();
    script(c.answers);
    const Slide slide = write(plan);
    // A failed retry does not mark the slide as failed, because the first reply was usable.
    EXPECT_EQ(slide.status.kind, SlideStatus::Kind::ok);
    // Block 0 is the title taken from the reply, so the bullets are at index 1.
    const auto& items = std::get<B::Bullets>(slide.blocks[1].value).items;
    EXPECT_EQ(items[0].text, c.want_first_item);
    const auto requests = server_.requests();
    // Exactly two requests per case, so a retry that fails or falls short is not followed by a
    // third.
    ASSERT_EQ(requests.size(), before + 2);
    const Json& retry = requests.back().second["messages"];
    // The retry continues the conversation: the two opening messages, the model's own first reply,
    // and the list of what it left out.
    ASSERT_EQ(retry.size(), 4u);
    EXPECT_EQ(retry[2], (Json{{"role", "assistant"}, {"content", first}}));
    EXPECT_NE(retry[3]["content"].get<std::string>().find("\n  1. Alpha\n  2. Bravo\n  3. Charlie\n\n"),
              std::string::npos);
  }
}

TEST_F(ContentExchangeTest, FailuresBecomePlaceholdersWithTheirReason) {
  // With no topics there is nothing to be missing, so the coverage retry stays out of these cases.
  const SlidePlan plan{"T", "nonsense", "i", {}, {}};
  script({{500, "", false}});
  const Slide failed = write(plan, 0);
  // The layout hint "nonsense" is unknown, so position decides: title_slide at 0,
  // title_and_content at 2 below.
  EXPECT_EQ(failed.layout, SlideLayout::title_slide) << "an unknown hint on the first slide";
  EXPECT_TRUE(failed.status.reason.starts_with("model call failed: ")) << failed.status.reason;
  // The id carries the slide's position.
  EXPECT_TRUE(failed.id.starts_with("s-0-"));
  script({{200, R"({"title":"","blocks":[]})", false}});
  const Slide empty = write(plan, 2);
  EXPECT_EQ(empty.layout, SlideLayout::title_and_content);
  // An exchange that worked but gave no usable blocks has its own reason, apart from a failed
  // model call.
  EXPECT_EQ(empty.status.reason, "could not parse slide JSON: slide produced no usable blocks");
  token_->cancel();
  // Taken after the cancel and before the next write, so an equal count afterwards proves that the
  // server was not contacted.
  const std::size_t calls = server_.requests().size();
  EXPECT_EQ(write(plan).status.reason, "cancelled");
  EXPECT_EQ(server_.requests().size(), calls) << "no exchange once cancelled";
}

TEST_F(ContentExchangeTest, LongFirstRepliesAreEchoedCut) {
  const SlidePlan plan{"T", "closing", "i", {"Alpha"}, {}};
  // The z text does not contain "Alpha", which forces the retry whose messages are examined.
  const std::string first = reply_with({std::string(2000, 'z')});
  script({{200, first, false}, {200, first, false}});
  // The returned slide is not needed; what matters is the request it caused.
  write(plan);
  const Json retry = server_.requests().back().second["messages"];
  // The echo is cut to 1600 characters plus an ellipsis, which bounds the size of the retry
  // request; the short replies in the earlier test were echoed whole.
  EXPECT_EQ(retry[2]["content"], first.substr(0, 1600) + "\u2026");
}

}  // namespace
}  // namespace tovik
