// Which rows ground a deck or an episode: the filler rule and the order in which rows are examined
// (focus matches first, then the files taking turns).
#include "slides/grounding_rows.hpp"

#include <gtest/gtest.h>

#include "slides/excerpts.hpp"

namespace tovik {
namespace {

// Path, id and text are the parts a test chooses. The remaining fields get the same values in each
// row, with a score of 0.0, so an expected order can't come from a retrieval score.
RetrievedChunk row(std::string id, std::string path, std::string text) {
  return RetrievedChunk{std::move(id), std::move(path), 0, std::nullopt, std::move(text), 0.0f};
}

// The rule has to tell leaders and rulers from ordinary punctuation. Leaders count with or without
// blanks between the dots, and also as ellipsis characters or middle dots, while short runs such
// as "paused..." or "or two.." leave the text as content.
TEST(GroundingRowsTest, FillerIsBlankMostlyPunctuationOrDotLeaders) {
  struct Case {
    std::string_view text;
    bool filler;
  };
  // The table case bounds how much punctuation is allowed. Its non-blank characters are 9 pipes
  // and 14 dashes against 18 letters and digits, so a cut-off at half would call this table
  // filler. "1.2.3" sits near the same edge with 3 digits and 2 dots.
  const Case cases[] = {
      {"", true},
      {" \n\t ", true},
      {"Contents . . . . . . . . . . . . 3", true},
      {"1 Introduction ........................ 3\n2 Safety ........................ 5", true},
      {"\u00DCberblick \u2026\u2026\u2026\u2026 4", true},
      {"2.3 Connecting the power supply \u00B7 \u00B7 \u00B7 \u00B7 \u00B7 \u00B7 \u00B7 \u00B7 \u00B7 "
       "\u00B7 12",
       true},
      {"---- *** ---- ####", true},
      {"She paused... then went on to describe the kettle and its filter in some detail.", false},
      {"Version 2.1.3 of the manual, e.g. for the X200 (see p. 4).", false},
      {"| Key | Default |\n|-----|---------|\n| port | 8080 |", false},
      {"Wasserkocher: Entkalken mit Zitronens\u00E4ure.", false},
      {"1.2.3", false},
      {"Dots . . spaced  .  apart are not leaders, and neither is one. or two.. of them", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_filler_text(c.text), c.filler);
  }
}

// Excerpt text is cleaned inside the line where possible: a ruler after a heading goes and the
// heading stays. A run of three or more marks is removed, which also takes the dots of
// "paused...", while a pair such as "--" survives.
TEST(GroundingRowsTest, ExcerptTextLeavesRulersOut) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // A line made up of a ruler goes together with its line break, so "Title\n=====\n\nBody" keeps
  // one blank line and not two. The table's separator row goes with its pipes, but the pipes of
  // the other rows stay.
  const Case cases[] = {
      {"Running the performance tests ~~~~~~~~~~\nRun make check.",
       "Running the performance tests\nRun make check."},
      {"How to report a bug -------------------\n\nSend the log.", "How to report a bug\n\nSend the log."},
      {"Title\n=====\n\nBody text here.", "Title\n\nBody text here."},
      {"  *** Note *** keep the lid closed  ", "Note keep the lid closed"},
      {"| Key | Default |\n|-----|---------|\n| port | 8080 |", "| Key | Default |\n| port | 8080 |"},
      {"\u2500\u2500\u2500\u2500 Wasserkocher \u2500\u2500\u2500\u2500", "Wasserkocher"},
      // Two of a kind are content (a dash pair, "--flag", "e.g.").
      {"Use --verbose, e.g. for the X200 -- see p. 4.", "Use --verbose, e.g. for the X200 -- see p. 4."},
      {"She paused... then went on to describe the kettle.",
       "She paused then went on to describe the kettle."},
      // Title-page lines go; prose that mentions a release or an address stays.
      {"GNU Frobnicator\nRelease 2.4.1\nCopyright (C) 2021 The Authors.\n\u00A9 2022 Jane Doe\n"
       "Jane Doe <jane@example.org>\n\nThe frobnicator turns widgets.",
       "GNU Frobnicator\n\nThe frobnicator turns widgets."},
      {"(a) open the lid\n(c) 2 cups of water\nCopyright law differs by country.",
       "(a) open the lid\n(c) 2 cups of water\nCopyright law differs by country."},
      {"Release 2.4.1 fixed the crash on start-up; write to bugs@example.org with the log of a failed run.",
       "Release 2.4.1 fixed the crash on start-up; write to bugs@example.org with the log of a failed run."},
      // Nothing left but rulers or leaders: no excerpt.
      {"----------\n~~~~~~~~~~\n", ""},
      {"1 Introduction . . . . . . . . . . 3", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(excerpt_text(c.text), c.want);
  }
}

// Turns row indices into ids so that a failure prints readable names. Each index must be below
// rows.size(), as operator[] doesn't check it.
std::vector<std::string> ids(const std::vector<RetrievedChunk>& rows, const std::vector<std::size_t>& order) {
  std::vector<std::string> out;
  for (std::size_t i : order) out.push_back(rows[i].id);
  return out;
}

// A long first file a.md of `long_rows` rows and five short files b.md to f.md of two rows each, in
// the listing's order (by path); row "e0" and "e1" speak of kettle descaling, "c1" and "a5" of water.
std::vector<RetrievedChunk> workspace(std::size_t long_rows) {
  std::vector<RetrievedChunk> rows;
  for (std::size_t i = 0; i < long_rows; ++i) {
    // Row a5 exists when long_rows is at least 6, so the case with 3 rows has no "water" match in
    // a.md.
    rows.push_back(row("a" + std::to_string(i), "/w/a.md", i == 5 ? "Fill with water" : "Section text"));
  }
  // Each of the five files adds two rows, so workspace(90) holds 100 rows and workspace(3) holds
  // 13.
  for (char f : std::string("bcdef")) {
    for (int i = 0; i < 2; ++i) {
      std::string text = "Short notes";
      if (f == 'e') text = "Kettle descaling steps";
      if (f == 'c' && i == 1) text = "Boil the water";
      rows.push_back(row(std::string(1, f) + std::to_string(i), std::string("/w/") + f + ".md", text));
    }
  }
  return rows;
}

// Rows that match the focus go first, and the rest are dealt one per file and round. In the first
// case the five short files are used up after two rounds, so after f1 the order goes on with a2
// and a3, and a.md supplies 50 of the 60 rows.
TEST(GroundingRowsTest, FocusMatchesComeFirstThenTheFilesTakeTurns) {
  struct Case {
    const char* name;
    std::size_t long_rows;
    std::string focus;
    std::size_t max_examined;
    std::vector<std::string> want_front;  // the first ids of the order
    std::size_t want_size;
  };
  // In the "water" case a5 is listed long before c1, yet c1 comes first: it is dealt in the second
  // round and a5 in the sixth. In the "F.md" case the words stand in no row's text, so the match
  // comes from the path, whatever the case of the letters. Focus matches count towards the bound:
  // with 4, two matches leave room for a0 and b0.
  const Case cases[] = {
      {"files take turns",
       90,
       "",
       60,
       {"a0", "b0", "c0", "d0", "e0", "f0", "a1", "b1", "c1", "d1", "e1", "f1", "a2", "a3"},
       60},
      {"a blank focus changes nothing", 90, "  \n", 60, {"a0", "b0", "c0", "d0", "e0", "f0", "a1"}, 60},
      {"the focus names the fifth file's words",
       90,
       "Kettle descaling",
       60,
       {"e0", "e1", "a0", "b0", "c0", "d0", "f0", "a1", "b1", "c1", "d1", "f1", "a2"},
       60},
      {"equal scores keep the turns", 90, "water", 60, {"c1", "a5", "a0", "b0"}, 60},
      {"the whole focus in a path scores five",
       90,
       "F.md",
       60,
       {"f0", "f1", "a0", "b0", "c0", "d0", "e0", "a1"},
       60},
      {"fewer rows than the bound", 3, "", 60, {"a0", "b0", "c0", "d0", "e0", "f0", "a1", "b1"}, 13},
      {"the bound holds", 90, "kettle", 4, {"e0", "e1", "a0", "b0"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<RetrievedChunk> rows = workspace(c.long_rows);
    const std::vector<std::size_t> order = grounding_row_order(rows, c.focus, c.max_examined);
    // This has to stop the test on failure, because the copy below takes want_front.size()
    // elements from got and would run past the end of a shorter order.
    ASSERT_EQ(order.size(), c.want_size);
    const std::vector<std::string> got = ids(rows, order);
    EXPECT_EQ(
        std::vector<std::string>(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(c.want_front.size())),
        c.want_front);
    // Both overloads must stay in step, so the corpus overload is compared with the whole order
    // and not just its front.
    EXPECT_EQ(grounding_row_order(ChunkCorpus(rows), c.focus, c.max_examined), order)
        << "the lower-cased corpus gives the same order";
  }
}

}  // namespace
}  // namespace tovik
