// The plan and excerpts a regeneration rebuilds from a stored slide.
#include "slides/regeneration_job.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

using B = SlideBlock;

// Builds one Bullets block with each item at depth 0 and without an icon, since the topic cases
// vary only the text.
B bullets(std::vector<std::string> texts) {
  B::Bullets b;
  for (std::string& t : texts) b.items.push_back(BulletItem{std::move(t), 0, std::nullopt});
  return B{b};
}

// The layout is fixed at two_column, and the notes are empty unless given. A plan built from such
// a slide without a hint then has nothing to take its intent from.
Slide slide_of(std::vector<SlideBlock> blocks, std::string notes = "") {
  Slide s;
  s.id = "s";
  s.layout = SlideLayout::two_column;
  s.blocks = std::move(blocks);
  s.speaker_notes = std::move(notes);
  return s;
}

TEST(RegenerationJobTest, PlanComesFromTheStoredSlide) {
  // The Subtitle comes first and a second Title follows, so the expected title shows that the
  // first block of kind Title is picked, not the first block with text.
  const Slide slide =
      slide_of({B{B::Subtitle{"sub"}}, B{B::Title{"Revenue by region", 2}}, B{B::Title{"second", 1}}},
               std::string(500, 'n'));
  const SlidePlan plan = plan_from_slide(slide, std::nullopt);
  EXPECT_EQ(plan.title, "Revenue by region");
  EXPECT_EQ(plan.layout_hint, "two_column");
  // The 500 characters of notes are cut to 180 with no ellipsis, unlike topics, which end in one
  // when clamped.
  EXPECT_EQ(plan.intent, std::string(180, 'n'));
  // Whether the optional holds a value decides, not whether the text is empty: std::nullopt falls
  // back to the notes, while a given string is used as it stands.
  EXPECT_EQ(plan_from_slide(slide, "Focus on 2024 only").intent, "Focus on 2024 only");
  EXPECT_EQ(plan_from_slide(slide, "").intent, "") << "an empty hint still replaces the notes";
  EXPECT_EQ(plan_from_slide(slide_of({}), std::nullopt).title, "");
}

TEST(RegenerationJobTest, TopicsComeFromBulletsColumnsAndTables) {
  struct Case {
    const char* name;
    std::vector<SlideBlock> blocks;
    std::vector<std::string> want;
  };
  // Twelve items exceed the cap of eight topics, so "item 8" to "item 11" must be missing from the
  // result.
  std::vector<std::string> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back("item " + std::to_string(i));
  // A bullet is cut at the first colon, dash or full stop and then trimmed; " . x" has only a
  // blank before its mark and gives no topic. Only the first Bullets block counts, and a table
  // adds nothing when bullets already gave topics. Column headings are added in either case, and a
  // missing heading is skipped. From a table come the first cells of the rows, without the header,
  // empty rows or blank cells.
  const Case cases[] = {
      {"cut at marks",
       {bullets({"Cloud migration: moved 40 services", "Cost \u2014 down 12%", " . x", "A\u2013b"})},
       {"Cloud migration", "Cost", "A"}},
      {"only the first bullets", {bullets({"one"}), bullets({"two"})}, {"one"}},
      {"table after bullets", {bullets({"one"}), B{B::Table{{"H"}, {{"row"}}}}}, {"one"}},
      {"columns always add",
       {bullets({"one"}), B{B::Columns{{ColumnContent{" Left ", {}}, ColumnContent{std::nullopt, {}}}}}},
       {"one", "Left"}},
      {"table first cells", {B{B::Table{{"Header"}, {{"r1", "x"}, {}, {" "}, {"r2"}}}}}, {"r1", "r2"}},
      {"twelve items",
       {bullets(twelve)},
       {"item 0", "item 1", "item 2", "item 3", "item 4", "item 5", "item 6", "item 7"}},
      {"long topic clamped", {bullets({std::string(150, 't')})}, {std::string(99, 't') + "\u2026"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan_from_slide(slide_of(c.blocks), std::nullopt).topics, c.want);
  }
}

TEST(RegenerationJobTest, ExcerptsNumberBothBlocksThroughTheStoredCitations) {
  const ChunkCorpus corpus({RetrievedChunk{"c0", "/d/a.md", 0, std::nullopt, "alpha", 0},
                            RetrievedChunk{"c1", "/d/a.md", 1, std::nullopt, "beta", 0}});
  // The stored list gives number 1 to c1, although c0 comes first in the corpus. The numbers in
  // the text must follow this list, or existing citations would point at another passage.
  const std::vector<DeckCitation> citations{DeckCitation{1, "/d/a.md", std::nullopt, "c1", "beta"}};
  const SlidePlan plan{"", "", "beta", {}, {}};
  const RegenerationExcerpts got = regeneration_excerpts(corpus, plan, citations, "");
  // The intent "beta" ranks c1 first in the slide's own part, while the deck-wide part, with no
  // focus, keeps corpus order. A passage carries the same number in both parts: c1 is [1] from the
  // stored list, and c0, not yet listed, gets the next number, 2.
  EXPECT_EQ(got.text,
            "[1] a.md\nbeta\n\n[2] a.md\nalpha\n\n\n\n--- additional context ---\n\n[2] a.md\nalpha\n\n[1] "
            "a.md\nbeta\n\n");
  // The returned list is the stored one with new passages appended, so numbers already in use stay
  // valid.
  EXPECT_EQ(got.citations, (std::vector<DeckCitation>{
                               citations[0], DeckCitation{2, "/d/a.md", std::nullopt, "c0", "alpha"}}));
  // The deck's focus leads the deck-wide part.
  EXPECT_TRUE(regeneration_excerpts(corpus, plan, citations, "beta")
                  .text.ends_with("--- additional context ---\n\n[1] a.md\nbeta\n\n[2] a.md\nalpha\n\n"));
  // The heading of the deck-wide part is written even when the corpus has no passages at all.
  EXPECT_EQ(regeneration_excerpts(ChunkCorpus({}), plan, citations, "").text,
            "\n\n--- additional context ---\n\n");
  const ChunkCorpus big({RetrievedChunk{"c0", "/d/a.md", 0, std::nullopt, std::string(30000, 'x'), 0}});
  // One chunk of 30000 bytes is larger than the whole budget, so the text is cut to exactly 18000.
  EXPECT_EQ(regeneration_excerpts(big, plan, {}, "").text.size(), 18000u);
}

TEST(RegenerationJobTest, CitedPassagesFindTheirPlaceInTheListAsStored) {
  // Path and text derive from the chunk name alone, so two citations made with the same name but
  // different numbers stand for the same passage.
  auto cite = [](std::uint64_t n, std::string chunk) {
    return DeckCitation{n, "/d/" + chunk + ".md", std::nullopt, chunk, "text of " + chunk};
  };
  // The slide was written against [x, y, z]; the stored list has become [y, w] meanwhile.
  const std::vector<DeckCitation> from{cite(1, "x"), cite(2, "y"), cite(3, "z")};
  std::vector<DeckCitation> into{cite(1, "y"), cite(2, "w")};
  // Values are zero-based indexes, not citation numbers. x is missing from the target and lands at
  // index 2, y is found at 0, z is appended at 3, and the repeated 1 gives 0 again because
  // duplicates are kept. Index 7 lies outside the source list and is dropped, so five inputs give
  // four results.
  EXPECT_EQ(rebase_citations({0, 1, 2, 1, 7}, from, into), (std::vector<std::uint64_t>{2, 0, 3, 0}));
  // The call above extended the list in place. Appended entries are renumbered to follow the last
  // one: x goes from 1 to 3 and z from 3 to 4.
  EXPECT_EQ(into, (std::vector<DeckCitation>{cite(1, "y"), cite(2, "w"), cite(3, "x"), cite(4, "z")}));

  std::vector<DeckCitation> full;
  for (std::uint64_t i = 1; i <= kMaxDeckCitations; ++i) full.push_back(cite(i, "f" + std::to_string(i)));
  // y replaces the tenth entry of a list that is already at its limit. It can still be found at
  // index 9, while x would need a new entry and is left out.
  full[9] = cite(10, "y");
  EXPECT_EQ(rebase_citations({0, 1}, from, full), std::vector<std::uint64_t>{9}) << "x finds no room";
  EXPECT_EQ(full.size(), kMaxDeckCitations);
}

}  // namespace
}  // namespace tovik
