// The context blocks, their budget, the citations that mirror them, and the message list.
#include "rag/answer_context.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rag/prompts.hpp"

namespace tovik {
namespace {

RetrievedChunk passage(std::string id, std::string path, std::string text,
                       std::optional<std::int64_t> page = {}) {
  RetrievedChunk c;
  c.id = std::move(id);
  c.file_path = std::move(path);
  c.text = std::move(text);
  c.page = page;
  return c;
}

// A passage whose block "[i] f\n<text>\n\n" has exactly `chars` characters (i is one digit).
RetrievedChunk sized(int i, std::size_t chars) {
  // The frame takes 8 characters: five for "[1] f" and three newlines. The requested size must be
  // at least 8, or the unsigned subtraction in the next line wraps round; the smallest used here
  // is 10, which leaves two letters of text.
  const std::size_t overhead = std::string("[1] f\n\n\n").size();
  return passage("c" + std::to_string(i), "f", std::string(chars - overhead, 'x'));
}

TEST(AnswerContextTest, BudgetStopsAtTheFirstBlockThatDoesNotFit) {
  struct Case {
    const char* name;
    std::vector<std::size_t> blocks;
    std::size_t budget;
    std::size_t want_blocks;
  };
  // In the second case 60 + 50 passes 100, and the 10 that would still fit is not tried, so
  // passages are never skipped in favour of later ones. In the third, 60 + 40 is exactly 100 and
  // is accepted. The first passage is taken whatever the budget, even 0.
  const Case cases[] = {
      {"first alone over the budget is still taken", {150, 30, 10}, 100, 1},
      {"a later block that would fit is not tried", {60, 50, 10}, 100, 1},
      {"exactly at the budget", {60, 40, 10}, 100, 2},
      {"all fit", {20, 20, 20}, 100, 3},
      {"zero budget keeps the first", {20, 20}, 0, 1},
      {"no passages", {}, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RetrievedChunk> passages;
    for (std::size_t i = 0; i < c.blocks.size(); ++i)
      passages.push_back(sized(static_cast<int>(i + 1), c.blocks[i]));
    const AnswerContext got = build_answer_context(passages, {}, c.budget);
    ASSERT_EQ(got.citations.size(), c.want_blocks);
    std::size_t want_text = 0;
    for (std::size_t i = 0; i < c.want_blocks; ++i) {
      want_text += c.blocks[i];
      EXPECT_EQ(got.citations[i].n, i + 1);
      EXPECT_EQ(got.citations[i].chunk_id, passages[i].id);
    }
    // The text is exactly as long as the accepted blocks together, so nothing is added between or
    // after them.
    EXPECT_EQ(got.text.size(), want_text);
  }
}

TEST(AnswerContextTest, BlocksAndCitationsCarryNamesPagesAndSnippets) {
  const std::vector<RetrievedChunk> passages = {
      passage("c1", "/docs/sub/a.pdf", "  first text \n", 12),
      passage("c2", "/elsewhere/notes.md", "caf\u00e9"),
  };
  // A file under the given root is shown relative to it, "sub/a.pdf", while one outside it is
  // shown by its bare name. The block trims the passage, but the citation's snippet keeps the
  // spaces and newline, and its file_name is bare in both cases.
  const AnswerContext got = build_answer_context(passages, {"/docs"}, 1000);
  EXPECT_EQ(got.text, "[1] sub/a.pdf (page 12)\nfirst text\n\n[2] notes.md\ncaf\u00e9\n\n");
  ASSERT_EQ(got.citations.size(), 2u);
  EXPECT_EQ(chat_citation_to_json(got.citations[0]).dump(),
            R"({"n":1,"chunk_id":"c1","file_path":"/docs/sub/a.pdf","file_name":"a.pdf","page":12,)"
            R"("snippet":"  first text \n"})");
  EXPECT_EQ(chat_citation_to_json(got.citations[1])["page"], Json(nullptr));
  EXPECT_EQ(got.citations[1].file_name, "notes.md");
}

TEST(AnswerContextTest, BudgetCountsCharactersNotBytes) {
  // Each block: "[i] f\n" (6) + 10 two-byte letters + "\n\n" (2) = 18 characters but 28 bytes.
  std::string accented;
  for (int i = 0; i < 10; ++i) accented += "\u00e9";
  const std::vector<RetrievedChunk> two = {passage("a", "f", accented), passage("b", "f", accented)};
  // Two blocks need 18 + 18 = 36 characters, so 36 takes both and 35 only the first. Counted in
  // bytes they would need 56 and the second would be dropped in both calls.
  EXPECT_EQ(build_answer_context(two, {}, 36).citations.size(), 2u);
  EXPECT_EQ(build_answer_context(two, {}, 35).citations.size(), 1u);
}

TEST(AnswerContextTest, SnippetKeepsAtMost240Characters) {
  struct Case {
    std::string text;
    std::string want;
  };
  std::string long_accented;
  for (int i = 0; i < 241; ++i) long_accented += "\u00e9";
  std::string cut_accented;
  for (int i = 0; i < 240; ++i) cut_accented += "\u00e9";
  // The limit applies to the text before the ellipsis: 240 letters stay untouched, while 241
  // become 240 and the added mark. The accented row has two bytes per letter, so cutting by bytes
  // would keep only half as many.
  const Case cases[] = {
      {"", ""},
      {std::string(240, 'a'), std::string(240, 'a')},
      {std::string(241, 'a'), std::string(240, 'a') + "\u2026"},
      {long_accented, cut_accented + "\u2026"},
      {"  untrimmed  ", "  untrimmed  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(citation_snippet(c.text), c.want);
  }
}

TEST(AnswerContextTest, MessagesWrapTheContextAndKeepHistoryAsSent) {
  const std::vector<ChatMessage> history = {
      {"user", " earlier "}, {"system", "a rule"}, {"assistant", "reply"}};
  const auto with_context = build_answer_messages("[1] a\nx\n\n", history, "  Why?  ");
  // Three system messages, the three history messages and the question make 7. The history keeps
  // its order, roles and spaces, even for a message whose role is "system", and the question is
  // not trimmed either.
  ASSERT_EQ(with_context.size(), 7u);
  EXPECT_EQ(with_context[0].role, "system");
  EXPECT_EQ(with_context[0].content, base_system_prompt());
  EXPECT_EQ(with_context[1].content, research_system_prompt());
  EXPECT_EQ(with_context[2].role, "system");
  EXPECT_EQ(with_context[2].content, "Context:\n\n[1] a\nx\n\n");
  EXPECT_EQ(with_context[3].content, " earlier ");
  EXPECT_EQ(with_context[4].role, "system");
  EXPECT_EQ(with_context[4].content, "a rule");
  EXPECT_EQ(with_context[5].role, "assistant");
  EXPECT_EQ(with_context[6].role, "user");
  EXPECT_EQ(with_context[6].content, "  Why?  ");

  // An empty context does not remove the third message: a sentence saying that nothing was found
  // takes its place, so with no history the count is 4.
  const auto without = build_answer_messages("", {}, "q");
  ASSERT_EQ(without.size(), 4u);
  EXPECT_EQ(without[2].content, "No relevant context was retrieved from the user's documents.");
}

}  // namespace
}  // namespace tovik
