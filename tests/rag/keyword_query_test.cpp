// Search terms and match expressions built from questions that would break FTS5 syntax if spliced in.
#include "rag/keyword_query.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(KeywordQueryTest, TermsFromQuestions) {
  struct Case {
    std::string question;
    std::vector<std::string> terms;
  };
  const Case cases[] = {
      {"What is the \u00c4rzte-Bericht of 2021, p. 7?",
       {"\"what\"", "\"is\"", "\"the\"", "\"\u00e4rzte\"", "\"bericht\"", "\"of\"", "\"2021\""}},
      {"", {}},
      {"  \t\n ", {}},
      {"a b c ? 1 2", {}},
      // FTS5 operators and syntax are ordinary words or separators once quoted.
      {"cats AND NOT dogs OR \"birds\" NEAR(x y) col:* ^start",
       {"\"cats\"", "\"and\"", "\"not\"", "\"dogs\"", "\"or\"", "\"birds\"", "\"near\"", "\"col\"",
        "\"start\""}},
      {"say \"\"hello\"\" 'world'", {"\"say\"", "\"hello\"", "\"world\""}},
      // Repeats stay, order is the question's.
      {"tea tea TEA", {"\"tea\"", "\"tea\"", "\"tea\""}},
      // Diacritics are kept (the tokenizer folds them); full lower-casing of non-ASCII letters.
      {"Caf\u00e9 \u0130stanbul \u039f\u0394\u039f\u03a3",
       {"\"caf\u00e9\"", "\"i\u0307stanbul\"", "\"\u03bf\u03b4\u03bf\u03c2\""}},
      // Letters of other scripts and Unicode numerals are word characters; punctuation of any script is not.
      {"\u6771\u4eac\u3001\u5927\u962a \u2167\u2168 \u00bd\u00bc x",
       {"\"\u6771\u4eac\"", "\"\u5927\u962a\"", "\"\u2177\u2178\"", "\"\u00bd\u00bc\""}},
      // Two characters counted as scalar values, not bytes: one accented letter alone is dropped.
      {"\u00e9 \u00e9\u00e9", {"\"\u00e9\u00e9\""}},
      {"snake_case-and.dots", {"\"snake\"", "\"case\"", "\"and\"", "\"dots\""}},
      // A byte that is not UTF-8 separates words.
      {std::string("ab\xff"
                   "cd"),
       {"\"ab\"", "\"cd\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    EXPECT_EQ(keyword_query_terms(c.question), c.terms);
  }
}

TEST(KeywordQueryTest, MatchExpressionJoinsAtMostThirtyTwoTerms) {
  EXPECT_EQ(fts_match_expression("What is the \u00c4rzte-Bericht of 2021, p. 7?"),
            "\"what\" OR \"is\" OR \"the\" OR \"\u00e4rzte\" OR \"bericht\" OR \"of\" OR \"2021\"");
  EXPECT_EQ(fts_match_expression("? ! x"), "");
  std::string question;
  std::string want;
  for (int i = 0; i < 40; ++i) {
    const std::string word = "w" + std::to_string(i);
    question += word + " ";
    if (i < 32) want += (i ? " OR \"" : "\"") + word + "\"";
  }
  EXPECT_EQ(fts_match_expression(question), want);
}

}  // namespace
}  // namespace tovik
