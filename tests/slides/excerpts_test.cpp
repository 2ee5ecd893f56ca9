// The deck-wide excerpt block with its citations, the rows it draws on (every file, the focus first, no
// filler), the per-slide ranking and picks, the word lists and the numbering of the slides' entries
// against the deck's citation list.
#include "slides/excerpts.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/text.hpp"
#include "rag/retriever.hpp"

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
  const GroundingExcerpts g = build_grounding_excerpts(ChunkCorpus(rows), "");
  ASSERT_EQ(g.citations.size(), 50u);
  EXPECT_EQ(g.citations.front().chunk_id, "c10");
  EXPECT_EQ(g.citations.front().n, 1u);
  EXPECT_EQ(g.citations.back().chunk_id, "c59");
  EXPECT_EQ(g.citations.back().n, 50u);
  EXPECT_TRUE(g.text.starts_with("[1] f.md\ntext\n\n[2] f.md\n"));
  EXPECT_TRUE(g.text.ends_with("[50] f.md\ntext\n\n"));
  EXPECT_EQ(build_grounding_excerpts(ChunkCorpus({}), "").text, "");
  EXPECT_TRUE(build_grounding_excerpts(ChunkCorpus(numbered_rows(60, "  ")), "").citations.empty());
}

TEST(ExcerptsTest, DeckBlockStopsAtEighteenThousandCharactersButTakesTheFirstEntryWhole) {
  const GroundingExcerpts four =
      build_grounding_excerpts(ChunkCorpus(numbered_rows(4, std::string(5000, 'x'))), "");
  EXPECT_EQ(four.citations.size(), 3u);
  const GroundingExcerpts one =
      build_grounding_excerpts(ChunkCorpus(numbered_rows(2, repeated("é", 30000))), "");
  ASSERT_EQ(one.citations.size(), 1u);
  EXPECT_NE(one.text.find(repeated("é", 30000)), std::string::npos);
}

TEST(ExcerptsTest, HeadersNameTheFileAndPageAndSnippetsAreClamped) {
  const std::vector<RetrievedChunk> rows = {row("a", "/docs/one.md", "  first  "),
                                            row("b", "/docs/two.md", std::string(1000, 'y'), 7),
                                            row("c", "/docs/report.pdf", std::string(240, 'z'), 7)};
  const GroundingExcerpts g = build_grounding_excerpts(ChunkCorpus(rows), "");
  EXPECT_EQ(g.text.substr(0, 18), "[1] one.md\nfirst\n\n");
  EXPECT_NE(g.text.find("[2] two.md (page 7)\n"), std::string::npos);
  EXPECT_NE(g.text.find("[3] report.pdf (page 7)\n"), std::string::npos);
  EXPECT_EQ(g.citations[0], (DeckCitation{1, "/docs/one.md", std::nullopt, "a", "first"}));
  EXPECT_EQ(g.citations[1].snippet, std::string(239, 'y') + "\u2026");
  EXPECT_EQ(g.citations[2].snippet, std::string(240, 'z'));
  EXPECT_EQ(g.citations[2].page, 7);
}

// A long first manual a.pdf (a blank title page, two table-of-contents pages of dot leaders, then
// sections of `section_chars` characters up to 90 rows) and five short READMEs b.md to f.md of two rows
// each; e.md is about kettle descaling.
std::vector<RetrievedChunk> long_and_short(std::size_t section_chars) {
  std::vector<RetrievedChunk> rows;
  rows.push_back(row("a0", "/w/a.pdf", "  \n", 1));
  for (std::int64_t p = 2; p <= 3; ++p)
    rows.push_back(row("a" + std::to_string(p - 1), "/w/a.pdf",
                       "Contents\nSafety . . . . . . . . . . . . . 4\nUse . . . . . . . . . . . . . . 9", p));
  for (int i = 3; i < 90; ++i) {
    std::string text = "Section " + std::to_string(i) + " ";
    text += std::string(section_chars > text.size() ? section_chars - text.size() : 0, 's');
    rows.push_back(row("a" + std::to_string(i), "/w/a.pdf", std::move(text), i));
  }
  for (char f : std::string("bcdef")) {
    for (int i = 0; i < 2; ++i) {
      const std::string id = std::string(1, f) + std::to_string(i);
      rows.push_back(
          row(id, std::string("/w/") + f + ".md", f == 'e' ? "Kettle descaling, step " + id : "Notes " + id));
    }
  }
  return rows;
}

TEST(ExcerptsTest, DeckBlockDrawsOnEveryFileWithTheFocusFirst) {
  struct Case {
    const char* name;
    std::size_t section_chars;
    std::string focus;
    std::vector<std::string> want_front;  // chunk ids of the first citations
    std::size_t want_count;
  };
  const Case cases[] = {
      // Rounds 1 to 3 meet a.pdf's title page and contents, which give no entry; 60 rows examined
      // reach a49, but the 50th entry (a42) ends the block.
      {"files take turns past the front matter",
       20,
       "",
       {"b0", "c0", "d0", "e0", "f0", "b1", "c1", "d1", "e1", "f1", "a3", "a4"},
       50},
      {"the focus names the fifth file's words",
       20,
       "Kettle descaling",
       {"e0", "e1", "b0", "c0", "d0", "f0", "b1", "c1", "d1", "f1", "a3"},
       50},
      // Ten short entries, then sections of 1,000 characters until the next would pass 18,000.
      {"the character cap", 1000, "", {"b0", "c0", "d0", "e0", "f0", "b1", "c1", "d1", "e1", "f1", "a3"}, 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GroundingExcerpts g =
        build_grounding_excerpts(ChunkCorpus(long_and_short(c.section_chars)), c.focus);
    ASSERT_EQ(g.citations.size(), c.want_count);
    for (std::size_t i = 0; i < c.want_front.size(); ++i)
      EXPECT_EQ(g.citations[i].chunk_id, c.want_front[i]) << i;
    for (std::size_t i = 0; i < g.citations.size(); ++i) {
      EXPECT_EQ(g.citations[i].n, i + 1);
      EXPECT_NE(g.citations[i].chunk_id, "a1") << "no dot leaders";
      EXPECT_NE(g.citations[i].chunk_id, "a2") << "no dot leaders";
    }
    EXPECT_LE(char_count(g.text), kDeckExcerptChars);
    EXPECT_TRUE(g.text.starts_with("[1] " + chunk_file_name(g.citations[0].file_path) + "\n"));
  }
  // Only rows beyond the 60th examined carry text: nothing to ground on.
  std::vector<RetrievedChunk> late = numbered_rows(70, ". . . . . . . . 7");
  late[65].text = "Body text";
  EXPECT_TRUE(build_grounding_excerpts(ChunkCorpus(late), "").citations.empty());
  EXPECT_EQ(build_grounding_excerpts(ChunkCorpus(late), "body").citations.at(0).chunk_id, "c65")
      << "a focus match is examined first";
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
  CitationBook numbers;
  const std::string block = rank_excerpts_for_slide(corpus, plan({"zzzz"}), numbers);
  EXPECT_EQ(std::count(block.begin(), block.end(), '['), 23) << "the blank pick is not replaced";
  const ChunkCorpus big(numbered_rows(5, std::string(7000, 'q')));
  CitationBook more;
  const std::string two = rank_excerpts_for_slide(big, plan({"zzzz"}), more);
  EXPECT_EQ(std::count(two.begin(), two.end(), '['), 1) << "a second entry would pass 12,000 characters";
}

TEST(ExcerptsTest, SlideEntriesCarryTheDeckCitationNumbersOfTheirChunks) {
  const std::vector<RetrievedChunk> rows = {row("c0", "/d/a.md", "alpha"),
                                            row("c1", "/d/a.md", "beta apples"),
                                            row("c2", "/d/b.md", "gamma apples", 4)};
  const std::vector<DeckCitation> citations = {DeckCitation{1, "/d/a.md", std::nullopt, "c0", "alpha"},
                                               DeckCitation{2, "/d/a.md", std::nullopt, "c1", "beta"}};
  const ChunkCorpus corpus(rows);
  CitationBook book(citations);
  // c1 keeps its number; c2 has none, so it joins the list as the third.
  EXPECT_EQ(rank_excerpts_for_slide(corpus, plan({"apples"}), book),
            "[2] a.md\nbeta apples\n\n[3] b.md (page 4)\ngamma apples\n\n[1] a.md\nalpha\n\n");
  ASSERT_EQ(book.citations().size(), 3u);
  EXPECT_EQ(book.citations()[2], (DeckCitation{3, "/d/b.md", 4, "c2", "gamma apples"}));
  CitationBook again(citations);
  EXPECT_EQ(again.peek("c9"), 3u);
  EXPECT_EQ(again.take(rows[2], "gamma"), 3u);
  EXPECT_EQ(again.take(rows[2], "gamma"), 3u) << "a chunk is added once";
  EXPECT_EQ(again.take(rows[1], "beta"), 2u);
}

// A deck list of `n` citations of chunks "d0", "d1", ... that no slide picks.
std::vector<DeckCitation> deck_list(std::size_t n) {
  std::vector<DeckCitation> out;
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(DeckCitation{i + 1, "/d/x.md", std::nullopt, "d" + std::to_string(i), "x"});
  return out;
}

// The numbers in a block's headers in order, 0 for an entry without one.
std::vector<std::uint64_t> header_numbers(std::string_view block) {
  std::vector<std::uint64_t> out;
  std::size_t at = 0;
  while (at < block.size()) {
    if (block[at] == '[')
      out.push_back(std::stoull(std::string(block.substr(at + 1))));
    else
      out.push_back(0);
    at = block.find("\n\n", at);
    if (at == std::string_view::npos) break;
    at += 2;
  }
  return out;
}

TEST(ExcerptsTest, SlidesShareTheFreeCitationNumbersInPlanOrderUpToTheCap) {
  // c is the deck's citation 1. Slide 0 picks p0, p1, p2, c; slide 1 q0, q1, q2; slide 2 r0, p0.
  const ChunkCorpus corpus({row("c", "/d/c.md", "cited"), row("p0", "/d/p.md", "p zero"),
                            row("p1", "/d/p.md", "p one"), row("p2", "/d/p.md", "p two"),
                            row("q0", "/d/q.md", "q zero"), row("q1", "/d/q.md", "q one"),
                            row("q2", "/d/q.md", "q two"), row("r0", "/d/r.md", "r zero")});
  const std::vector<std::vector<std::size_t>> picks = {{1, 2, 3, 0}, {4, 5, 6}, {7, 1}};
  struct Case {
    const char* name;
    std::size_t listed;                               // citations on the deck before the slides
    std::vector<std::vector<std::uint64_t>> numbers;  // per slide, 0 for an entry without one
    std::vector<std::string> added;                   // chunk ids added to the list, in order
  };
  const Case cases[] = {
      {"room for all", 1, {{2, 3, 4, 1}, {5, 6, 7}, {8, 2}}, {"p0", "p1", "p2", "q0", "q1", "q2", "r0"}},
      // Five free numbers: slide 0 may add 2 of them (5 / 3 slides, rounded up), slide 1 2 (3 / 2),
      // slide 2 the last; a pick already numbered keeps its number.
      {"scarce room is shared", 45, {{46, 47, 0, 1}, {48, 49, 0}, {50, 46}}, {"p0", "p1", "q0", "q1", "r0"}},
      {"a full list numbers only what it holds", 50, {{0, 0, 0, 1}, {0, 0, 0}, {0, 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DeckCitation> listed = deck_list(c.listed);
    listed[0].chunk_id = "c";
    SlideNumbering numbering(listed, picks.size());
    std::vector<std::string> blocks;
    for (const auto& slide_picks : picks) blocks.push_back(numbering.next(corpus, slide_picks));
    for (std::size_t i = 0; i < blocks.size(); ++i)
      EXPECT_EQ(header_numbers(blocks[i]), c.numbers[i]) << blocks[i];
    const std::vector<DeckCitation>& list = numbering.citations();
    ASSERT_EQ(list.size(), c.listed + c.added.size());
    EXPECT_LE(list.size(), kMaxDeckCitations);
    for (std::size_t i = 0; i < c.added.size(); ++i) {
      EXPECT_EQ(list[c.listed + i].chunk_id, c.added[i]);
      EXPECT_EQ(list[c.listed + i].n, c.listed + i + 1) << "n is the position + 1";
    }
    // Every number names the passage shown under it.
    for (const std::string& block : blocks) {
      for (std::uint64_t n : header_numbers(block)) {
        if (n == 0) continue;
        const std::string& id = list[n - 1].chunk_id;
        const auto shown = std::find_if(corpus.rows.begin(), corpus.rows.end(),
                                        [&](const RetrievedChunk& r) { return r.id == id; });
        ASSERT_NE(shown, corpus.rows.end());
        EXPECT_NE(block.find(excerpt_entry(n, *shown, shown->text)), std::string::npos) << n;
      }
    }
  }
  // An entry without a number keeps the rest of its header.
  CitationBook full(deck_list(50));
  EXPECT_EQ(number_slide_block(corpus, {1}, full, kMaxDeckCitations), "p.md\np zero\n\n");
}

TEST(ExcerptsTest, BlankAndFillerPicksGiveNoEntryAndTakeNoNumber) {
  const ChunkCorpus corpus({row("toc", "/d/m.pdf", "Contents . . . . . . . . . . . 3", 2),
                            row("blank", "/d/m.pdf", " \n "),
                            row("body", "/d/m.pdf", "The kettle boils water.", 5)});
  CitationBook book;
  EXPECT_EQ(number_slide_block(corpus, {0, 1, 2}, book, kMaxDeckCitations),
            "[1] m.pdf (page 5)\nThe kettle boils water.\n\n");
  EXPECT_EQ(book.citations().size(), 1u);
}

}  // namespace
}  // namespace tovik
