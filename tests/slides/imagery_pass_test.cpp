// The imagery pass: its prompts, and which suggestions reach the slides.
#include "slides/imagery_pass.hpp"

#include <gtest/gtest.h>

#include "slides/slide_chat_provider.hpp"

namespace tovik {
namespace {

// The blocks are all titles, so the count can be set to reach the block limit without adding an
// image.
Slide slide_with(SlideLayout layout, std::size_t blocks = 1) {
  Slide s;
  s.id = "s";
  s.layout = layout;
  for (std::size_t i = 0; i < blocks; ++i) s.blocks.push_back(SlideBlock{SlideBlock::Title{"T", 1}});
  return s;
}

// An entry carries a one-based slide index and has its diagram and image query as separate
// optionals. Here the query is left unset, so a test sees the effect of the diagram alone.
ImageryEntry diagram_entry(std::uint64_t index, std::string kind, std::string source) {
  return ImageryEntry{index, DiagramRaw{std::move(kind), std::move(source)}, std::nullopt};
}

ImageryEntry query_entry(std::uint64_t index, std::string query) {
  return ImageryEntry{index, std::nullopt, std::move(query)};
}

// Returns the query of the first image block. std::get throws if that image has another kind of
// source, so use it just on slides whose images are AI suggestions.
std::optional<std::string> query_of(const Slide& s) {
  for (const SlideBlock& b : s.blocks) {
    if (const auto* image = std::get_if<SlideBlock::Image>(&b.value)) {
      return std::get<ImageSource::AiSuggestion>(image->src.value).query;
    }
  }
  return std::nullopt;
}

TEST(ImageryPassTest, PromptsAreTheFixedTexts) {
  // The size counts bytes, so any edit to the prompt that changes its length has to update this
  // number too.
  EXPECT_EQ(kImagerySystemPrompt.size(), 770u);
  EXPECT_TRUE(kImagerySystemPrompt.ends_with("- One entry per slide. No commentary outside the JSON."));
  Slide a = slide_with(SlideLayout::image_right);
  // The intent is the first line of the speaker notes, and the carriage return before the line
  // break must not end up in it.
  a.speaker_notes = "First line\r\nsecond";
  // This slide has no blocks and no notes, so its title falls back to "Slide 2", from its
  // position, and its intent stays empty.
  Slide b;
  b.layout = SlideLayout::closing;
  EXPECT_EQ(
      imagery_user_message({a, b}, true, false),
      "Slides:\n1. layout=image_right title=T intent=First line\n2. layout=closing title=Slide 2 intent=\n\n"
      "Include diagrams: true\nInclude image suggestions: false\n\nReturn the imagery JSON now.");
}

// The kind and the first line of the source are checked separately: a "pie" entry with a flowchart
// header is kept, with the kind it named.
TEST(ImageryPassTest, DiagramsAreCheckedByKindAndHeader) {
  struct Case {
    const char* name;
    ImageryEntry entry;
    std::optional<DiagramKind> want;
    std::string want_source;
  };
  // The deck has one slide, so index 0 and index 2 both fall outside it and are ignored. The long
  // source has 6 + 4994 = 5000 characters. It is cut to 6 + 3993 and an ellipsis, which makes
  // 4000.
  const Case cases[] = {
      {"sequence with blanks", diagram_entry(1, " Sequence ", "\n sequenceDiagram\nA->>B: hi"),
       DiagramKind::sequence, "sequenceDiagram\nA->>B: hi"},
      {"two words map to flowchart", diagram_entry(1, "class diagram", "graph TD\nA-->B"),
       DiagramKind::flowchart, "graph TD\nA-->B"},
      {"kind need not match header", diagram_entry(1, "pie", "flowchart LR\nA-->B"), DiagramKind::pie,
       "flowchart LR\nA-->B"},
      {"directive first is dropped", diagram_entry(1, "flowchart", "%%{init: {}}%%\nflowchart LR"),
       std::nullopt, ""},
      {"empty source", diagram_entry(1, "pie", "   "), std::nullopt, ""},
      {"slide 0", diagram_entry(0, "pie", "pie"), std::nullopt, ""},
      {"beyond the deck", diagram_entry(2, "pie", "pie"), std::nullopt, ""},
      {"long source clamped", diagram_entry(1, "gantt", "gantt\n" + std::string(4994, 'g')),
       DiagramKind::gantt, "gantt\n" + std::string(3993, 'g') + "\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Slide> slides{slide_with(SlideLayout::title_and_content)};
    apply_imagery(slides, {c.entry}, true, true);
    // Stops the test on a mismatch, because the checks below dereference the diagram.
    ASSERT_EQ(slides[0].diagram.has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ(slides[0].diagram->kind, *c.want);
      EXPECT_EQ(slides[0].diagram->mermaid_source, c.want_source);
      EXPECT_FALSE(slides[0].diagram->cached_svg);
    }
  }
  std::vector<Slide> two{slide_with(SlideLayout::title_and_content)};
  apply_imagery(two, {diagram_entry(1, "pie", "pie\nA"), diagram_entry(1, "mindmap", "mindmap\nB")}, true,
                true);
  EXPECT_EQ(two[0].diagram->kind, DiagramKind::mindmap) << "a later diagram replaces an earlier one";
  // With the diagrams flag off, an entry that would otherwise be accepted has no effect.
  std::vector<Slide> off{slide_with(SlideLayout::title_and_content)};
  apply_imagery(off, {diagram_entry(1, "pie", "pie")}, false, true);
  EXPECT_FALSE(off[0].diagram);
}

TEST(ImageryPassTest, ImageQueriesGoOnlyOnImageSlidesWithRoom) {
  struct Case {
    const char* name;
    Slide slide;
    std::string query;
    std::optional<std::string> want;
  };
  // Holds a title and an image, so it is well below the block limit. The existing image is what
  // keeps "apple" out and leaves "old" in place.
  Slide with_image = slide_with(SlideLayout::image_full);
  with_image.blocks.push_back(
      SlideBlock{SlideBlock::Image{ImageSource{ImageSource::AiSuggestion{"old"}}, {}, ""}});
  // Twelve blocks is already full, so an added image would make thirteen. The 300-character query
  // becomes 239 characters and an ellipsis, 240 in all. A blank query adds no block, even on an
  // image layout.
  const Case cases[] = {
      {"image_right", slide_with(SlideLayout::image_right), "  apple orchard  ", "apple orchard"},
      {"content layout", slide_with(SlideLayout::title_and_content), "apple", std::nullopt},
      {"has an image", with_image, "apple", "old"},
      {"twelve blocks", slide_with(SlideLayout::image_right, 12), "apple", std::nullopt},
      {"blank query", slide_with(SlideLayout::image_right), "  ", std::nullopt},
      {"long query", slide_with(SlideLayout::image_right), std::string(300, 'q'),
       std::string(239, 'q') + "\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Slide> slides{c.slide};
    apply_imagery(slides, {query_entry(1, c.query)}, true, true);
    EXPECT_EQ(query_of(slides[0]), c.want);
    EXPECT_LE(slides[0].blocks.size(), 12u);
  }
  // The layout has room and the query is good, so the image flag alone decides here.
  std::vector<Slide> off{slide_with(SlideLayout::image_right)};
  apply_imagery(off, {query_entry(1, "apple")}, true, false);
  EXPECT_FALSE(query_of(off[0]));
}

// Imagery is optional for a deck: a failed call or an unusable reply must leave the slides equal
// to what they were, without a half-applied change.
TEST(ImageryPassTest, FailuresLeaveTheSlidesAsTheyWere) {
  FakeSlideChatServer server;
  auto provider = testing_support::slide_chat_provider(server);
  const std::vector<Slide> original{slide_with(SlideLayout::image_right)};
  struct Case {
    const char* name;
    SlideChatAnswer answer;
  };
  const Case cases[] = {{"server error", {500, "", false}}, {"no object", {200, "sorry, no visuals", false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script refers to the loop variable, so it is valid for this iteration. It is replaced on
    // each pass and again after the loop, before the provider is used again.
    server.set_script([&](SlidePrompt, const Json&, std::size_t) { return c.answer; });
    std::vector<Slide> slides = original;
    run_imagery_pass(slides, true, true, provider, CancelToken::make());
    EXPECT_EQ(slides, original);
  }
  // The object sits between other words, so this also shows that the reply doesn't have to be pure
  // JSON.
  server.set_script([](SlidePrompt, const Json&, std::size_t) {
    return SlideChatAnswer{200, R"(Here: {"entries":[{"slide_index":1,"image_query":"red apples"}]} ok)",
                           false};
  });
  std::vector<Slide> slides = original;
  run_imagery_pass(slides, true, true, provider, CancelToken::make());
  EXPECT_EQ(query_of(slides[0]), "red apples");
}

}  // namespace
}  // namespace tovik
