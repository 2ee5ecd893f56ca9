// Chunk lookup by ids, the summary excerpt and the stream collector (the model call itself is covered by
// the chat command suite against a loopback server).
#include "rag/summaries.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "llm/chat_exchange.hpp"
#include "workspace/file_rows.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

// Checks chunk lookup by id, the cutting of excerpts and the collecting of a token stream, each
// through a table of cases. The lookup test stores three chunks in a temporary index and reads
// their ids back before it can ask for them, since the rows it writes carry no ids. The other two
// tests work in memory, and the collector test runs a sending thread beside the reader.
TEST(SummariesTest, ChunksByIdsFollowTheOrderOfTheList) {
  testing_support::TempFolder folder;
  auto store = open_index_db(folder.path());
  ASSERT_TRUE(store);
  FileRecord file{"/docs/a.md", "h", 1, 1, 1, 3, FileStatus::indexed, std::nullopt};
  ASSERT_TRUE(replace_file_chunks(*store, file,
                                  {{"/docs/a.md", "h", 0, std::nullopt, "zero", {}},
                                   {"/docs/a.md", "h", 1, 4, "one", {}},
                                   {"/docs/a.md", "h", 2, std::nullopt, "two", {}}}));
  auto all = list_all_chunks(*store);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  const std::string id0 = (*all)[0].id, id1 = (*all)[1].id, id2 = (*all)[2].id;
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"list order, not table order", {id2, id0}, {"two", "zero"}},
      {"unknown ids add nothing", {"nope", id1, "also-nope"}, {"one"}},
      {"a repeat after the first adds nothing", {id1, id1}, {"one"}},
      {"quotes in an id are data", {"x') OR 1=1 --"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = get_chunks_by_ids(*store, c.ids);
    ASSERT_TRUE(got) << app_error_fmt(got.error());
    std::vector<std::string> texts;
    for (const auto& chunk : *got) texts.push_back(chunk.text);
    EXPECT_EQ(texts, c.want);
  }
  auto one = get_chunks_by_ids(*store, {id1});
  ASSERT_TRUE(one);
  // Only the middle chunk was stored with a page, so 4 shows that the page came from the right
  // row.
  EXPECT_EQ((*one)[0].page, 4);
  EXPECT_EQ((*one)[0].chunk_index, 1);
}

TEST(SummariesTest, ExcerptIsCutThenTrimmed) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // In the third case the cut at 4000 keeps 3998 letters and two spaces, which trimming then
  // removes. In the fourth the two leading spaces count towards the 4000, leaving 3998 letters.
  // Trimming first would have left 4000.
  const Case cases[] = {
      {"only white space", " \n\t\u00a0\u3000 ", ""},
      {"trimmed both ends", "\n  body text \r\n", "body text"},
      {"cut to 4000 before trimming", std::string(3998, 'a') + "  tail", std::string(3998, 'a')},
      {"5000 characters keep 4000", "  " + std::string(4998, 'b'), std::string(3998, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summary_excerpt(c.text), c.want);
  }
}

TEST(SummariesTest, CollectorAppendsTokensAndKeepsTheLastError) {
  struct Case {
    const char* name;
    std::vector<StreamItem> items;
    std::string text;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"empty", {}, "", std::nullopt},
      {"tokens then done",
       {StreamItem::token("a "), StreamItem::token("b"), StreamItem::done()},
       "a b",
       std::nullopt},
      {"done does not stop it", {StreamItem::done(), StreamItem::token("late")}, "late", std::nullopt},
      {"last error wins",
       {StreamItem::error("first"), StreamItem::token("x"), StreamItem::error("second")},
       "x",
       "second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] =
        make_channel<StreamItem>(2);  // smaller than the items: the sender must wait for the reader
    // The lambda owns the sender, which is destroyed with it when the thread ends. That closes the
    // channel and lets the reader finish, since a done item does not stop it. It is mutable
    // because it moves the items out of its own copy.
    std::thread producer([items = c.items, tx = std::move(tx)]() mutable {
      for (auto& item : items) tx.send(std::move(item));
    });
    // Reading must come before the join. With three items and room for two, the producer waits
    // until one is taken, so joining first would never return.
    const CollectedStream got = collect_stream(std::move(rx));
    producer.join();
    EXPECT_EQ(got.text, c.text);
    // The error is kept beside the text and does not replace it: the last case ends with both "x"
    // and "second".
    EXPECT_EQ(got.error, c.error);
  }
}

}  // namespace
}  // namespace tovik
