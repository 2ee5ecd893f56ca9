// The deck-wide excerpt block with its citations, the per-slide ranking and picks, the word lists and
// the numbering of a slide's entries against the deck's citations.
#include "slides/excerpts.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tovik {
namespace {

RetrievedChunk row(std::string id, std::string path, std::string text,
                   std::optional<std::int64_t> page = {}) {
  return RetrievedChunk{std::move(id), std::move(path), 0, page, std::move(text), 0.0f};
}

std::vector<RetrievedChunk> numbered_rows(std::size_t n, std::string_view text = "text") {
  std::vector<RetrievedChunk> rows;
  for (std::size_t i = 0; i < n; ++i)
    rows.push_back(row("c" + std::to_string(i), "/d/f.md", std::string(text)));
  return rows;
}

std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

SlidePlan plan(std::vector<std::string> topics, std::string intent = "", std::string title = "") {
  return SlidePlan{std::move(title), "", std::move(intent), std::move(topics), {}};
}

std::vector<std::string> ids_of(const ChunkCorpus& corpus, const std::vector<std::size_t>& picks) {
  std::vector<std::string> out;
  for (std::size_t p : picks) out.push_back(corpus.rows[p].id);
  return out;
}

TEST(ExcerptsTest, DeckBlockSkipsBlankRowsAndExaminesSixtyRows) {
  std::vector<RetrievedChunk> rows = numbered_rows(70);
  for (std::size_t i = 0; i < 10; ++i) rows[i].text = " \n";
  const GroundingExcerpts g = build_grounding_excerpts(rows);
  ASSERT_EQ(g.citations.size(), 50u);
  EXPECT_EQ(g.citations.front().chunk_id, "c10");
  EXPECT_EQ(g.citations.front().n, 1u);
  EXPECT_EQ(g.citations.back().chunk_id, "c59");
  EXPECT_EQ(g.citations.back().n, 50u);
  EXPECT_TRUE(g.text.starts_with("[1] f.md\ntext\n\n[2] f.md\n"));
  EXPECT_TRUE(g.text.ends_with("[50] f.md\ntext\n\n"));
  EXPECT_EQ(build_grounding_excerpts({}).text, "");
  EXPECT_TRUE(build_grounding_excerpts(numbered_rows(60, "  ")).citations.empty());
}

TEST(ExcerptsTest, DeckBlockStopsAtEighteenThousandCharactersButTakesTheFirstEntryWhole) {
  const GroundingExcerpts four = build_grounding_excerpts(numbered_rows(4, std::string(5000, 'x')));
  EXPECT_EQ(four.citations.size(), 3u);
  const GroundingExcerpts one = build_grounding_excerpts(numbered_rows(2, repeated("é", 30000)));
  ASSERT_EQ(one.citations.size(), 1u);
  EXPECT_NE(one.text.find(repeated("é", 30000)), std::string::npos);
}

TEST(ExcerptsTest, HeadersNameTheFileAndPageAndSnippetsAreClamped) {
  const std::vector<RetrievedChunk> rows = {row("a", "/docs/one.md", "  first  "),
                                            row("b", "/docs/two.md", std::string(1000, 'y'), 7),
                                            row("c", "/docs/report.pdf", std::string(240, 'z'), 7)};
  const GroundingExcerpts g = build_grounding_excerpts(rows);
  EXPECT_EQ(g.text.substr(0, 18), "[1] one.md\nfirst\n\n");
  EXPECT_NE(g.text.find("[2] two.md (page 7)\n"), std::string::npos);
  EXPECT_NE(g.text.find("[3] report.pdf (page 7)\n"), std::string::npos);
  EXPECT_EQ(g.citations[0], (DeckCitation{1, "/docs/one.md", std::nullopt, "a", "first"}));
  EXPECT_EQ(g.citations[1].snippet, std::string(239, 'y') + "\u2026");
  EXPECT_EQ(g.citations[2].snippet, std::string(240, 'z'));
  EXPECT_EQ(g.citations[2].page, 7);
}

TEST(ExcerptsTest, WordListsSplitAtNonLettersAndDropShortPieces) {
  struct Case {
    std::string_view text;
    std::vector<std::string> set;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"", {}, {}},
      {"ai and roi", {}, {}},
      {"cloud-migration cloud 2024", {"cloud", "migration", "2024"}, {"cloud", "migration", "cloud", "2024"}},
      {"ci/cd", {}, {}},
      {"métiers über_alles", {"métiers", "über", "alles"}, {"métiers", "über", "alles"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(word_set(c.text), c.set);
    EXPECT_EQ(word_pieces(c.text), c.pieces);
  }
}

TEST(ExcerptsTest, TopicsTakeTurnsAtTheirBestRows) {
  const ChunkCorpus corpus(
      {row("r0", "/d/a.md", "nothing"), row("r1", "/d/a.md", "Budget numbers and budget"),
       row("r2", "/d/a.md", "Hiring plans"), row("r3", "/d/a.md", "budget hiring both")});
  // Both topics rank r3 first: topic 1 takes it, topic 2 its next best.
  EXPECT_EQ(ids_of(corpus, pick_rows_for_slide(corpus, plan({"Budget both", "Hiring both"}))),
            (std::vector<std::string>{"r3", "r2", "r1", "r0"}));
  // No word matches: list order, shared out in turns.
  EXPECT_EQ(ids_of(corpus, pick_rows_for_slide(corpus, plan({"zzzz", "yyyy"}))),
            (std::vector<std::string>{"r0", "r1", "r2", "r3"}));
}

TEST(ExcerptsTest, FilePathsContainingTheWholeTopicEarnFivePoints) {
  const ChunkCorpus corpus({row("r0", "/d/a.md", "revenue revenue figures"),
                            row("r1", "/d/Q3-Revenue-Report.docx", "x"), row("r2", "/d/AI-notes.md", "y")});
  EXPECT_EQ(pick_rows_for_slide(corpus, plan({"Revenue"})).front(), 1u);
  // A topic of short words scores only through its path bonus and the intent's words.
  EXPECT_EQ(ids_of(corpus, pick_rows_for_slide(corpus, plan({"AI"}))).front(), "r2");
  EXPECT_EQ(ids_of(corpus, pick_rows_for_slide(corpus, plan({"AI"}, "figures"))),
            (std::vector<std::string>{"r2", "r0", "r1"}));
}

TEST(ExcerptsTest, WithoutTopicsTheTitleAndIntentFormOneQuery) {
  const ChunkCorpus corpus({row("r0", "/d/a.md", "other"), row("r1", "/d/a.md", "Quarterly results")});
  EXPECT_EQ(ids_of(corpus, pick_rows_for_slide(corpus, plan({}, "", "Quarterly"))),
            (std::vector<std::string>{"r1", "r0"}));
}

TEST(ExcerptsTest, SlideBlockHoldsAtMostTwentyFourEntriesSkippingBlankPicks) {
  std::vector<RetrievedChunk> rows = numbered_rows(30);
  rows[1].text = " ";
  const ChunkCorpus corpus(rows);
  EXPECT_EQ(pick_rows_for_slide(corpus, plan({"zzzz"})).size(), 24u);
  ExcerptNumbers numbers({});
  const std::string block = rank_excerpts_for_slide(corpus, plan({"zzzz"}), numbers);
  EXPECT_EQ(std::count(block.begin(), block.end(), '['), 23) << "the blank pick is not replaced";
  const ChunkCorpus big(numbered_rows(5, std::string(7000, 'q')));
  ExcerptNumbers more({});
  const std::string two = rank_excerpts_for_slide(big, plan({"zzzz"}), more);
  EXPECT_EQ(std::count(two.begin(), two.end(), '['), 1) << "a second entry would pass 12,000 characters";
}

TEST(ExcerptsTest, SlideEntriesCarryTheDeckCitationNumbersOfTheirChunks) {
  const std::vector<RetrievedChunk> rows = {row("c0", "/d/a.md", "alpha"),
                                            row("c1", "/d/a.md", "beta apples"),
                                            row("c2", "/d/b.md", "gamma apples")};
  const std::vector<DeckCitation> citations = {DeckCitation{1, "/d/a.md", std::nullopt, "c0", "alpha"},
                                               DeckCitation{2, "/d/a.md", std::nullopt, "c1", "beta"}};
  const ChunkCorpus corpus(rows);
  ExcerptNumbers numbers(citations);
  EXPECT_EQ(rank_excerpts_for_slide(corpus, plan({"apples"}), numbers),
            "[2] a.md\nbeta apples\n\n[3] b.md\ngamma apples\n\n[1] a.md\nalpha\n\n");
  ExcerptNumbers again(citations);
  EXPECT_EQ(again.number_for("c9"), 3u);
  EXPECT_EQ(again.number_for("c8"), 4u);
  EXPECT_EQ(again.number_for("c9"), 3u);
  EXPECT_EQ(again.number_for("c1"), 2u);
}

}  // namespace
}  // namespace tovik
