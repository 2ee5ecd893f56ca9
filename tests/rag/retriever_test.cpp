// Vector, keyword and hybrid search over a real index database in a temporary folder.
#include "rag/retriever.hpp"

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rag/detail/plain_vector_scan.hpp"
#include "workspace/file_rows.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Seed {
  std::string text;
  std::vector<float> vector;
  std::optional<std::int64_t> page = std::nullopt;
};

class RetrieverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_index_db(folder_.path());
    ASSERT_TRUE(opened) << app_error_fmt(opened.error());
    store_.emplace(std::move(*opened));
  }

  // Stores the seeds as the chunks of one file, in order; the table then holds them in that order.
  void seed(const std::string& path, const std::vector<Seed>& seeds) {
    FileRecord file;
    file.path = path;
    file.hash = "h";
    file.chunk_count = static_cast<std::int64_t>(seeds.size());
    file.status = FileStatus::indexed;
    std::vector<ChunkRow> rows;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
      rows.push_back(
          ChunkRow{path, "h", static_cast<std::int64_t>(i), seeds[i].page, seeds[i].text, seeds[i].vector});
    }
    ASSERT_TRUE(replace_file_chunks(*store_, file, rows));
  }

  void exec(std::string_view sql) {
    ASSERT_TRUE(store_->with_connection([&](SqliteConnection& db) { return db.exec(sql); }));
  }

  static std::vector<std::string> texts(const std::vector<RetrievedChunk>& chunks) {
    std::vector<std::string> out;
    for (const auto& c : chunks) out.push_back(c.text);
    return out;
  }

  testing_support::TempFolder folder_;
  std::optional<IndexStore> store_;
};

TEST_F(RetrieverTest, VectorSearchRanksByCosineWithTableOrderOnTies) {
  seed("/docs/a.md", {{"east", {1, 0}},
                      {"north", {0, 1}},
                      {"north-east", {1, 1}},
                      {"zero", {0, 0}},
                      {"east again", {2, 0}},
                      {"wrong length", {1, 0, 0}},
                      {"no vector", {}},
                      {"west", {-1, 0}}});
  struct Case {
    std::size_t limit;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {0, {}},
      {1, {"east"}},
      {2, {"east", "east again"}},
      {3, {"east", "east again", "north-east"}},
      // north and zero both score 0: the one met first comes first; with the list full at 4, zero only
      // equals the lowest kept score and stays out.
      {4, {"east", "east again", "north-east", "north"}},
      {10, {"east", "east again", "north-east", "north", "zero", "west"}},
  };
  const std::vector<float> q = {1, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    auto found = vector_search(*store_, q, c.limit);
    ASSERT_TRUE(found) << app_error_fmt(found.error());
    EXPECT_EQ(texts(*found), c.want);
  }
  auto all = vector_search(*store_, q, 10);
  ASSERT_TRUE(all);
  EXPECT_EQ((*all)[0].score, 1.0f);
  EXPECT_EQ((*all)[4].score, 0.0f) << "a stored all-zero vector scores 0 and is still returned";
  EXPECT_EQ((*all)[5].score, -1.0f);
  EXPECT_EQ((*all)[0].file_path, "/docs/a.md");
  EXPECT_EQ((*all)[0].chunk_index, 0);
}

TEST_F(RetrieverTest, VectorSearchWithEmptyOrZeroQueryReadsNothing) {
  seed("/docs/a.md", {{"east", {1, 0}}});
  exec("DROP TABLE chunks_fts");
  for (const std::vector<float>& q :
       {std::vector<float>{}, std::vector<float>{0, 0}, std::vector<float>{kNaN, 1}}) {
    auto found = vector_search(*store_, q, 5);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->empty());
  }
}

TEST_F(RetrieverTest, RowsWithNaNSimilarityNeitherWinNorBlockBetterRows) {
  const float inf = std::numeric_limits<float>::infinity();
  seed("/docs/a.md",
       {{"low", {1, 3}}, {"nan", {kNaN, 1}}, {"inf", {inf, 0}}, {"best", {1, 0}}, {"mid", {1, 1}}});
  auto found = vector_search(*store_, std::vector<float>{1, 0}, 2);
  ASSERT_TRUE(found);
  EXPECT_EQ(texts(*found), (std::vector<std::string>{"best", "mid"}));
}

TEST_F(RetrieverTest, VectorColumnThatIsNotABlobIsADatabaseError) {
  seed("/docs/a.md", {{"east", {1, 0}}});
  exec("UPDATE chunks SET vector = 'not a blob'");
  auto found = vector_search(*store_, std::vector<float>{1, 0}, 5);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().kind(), ErrorKind::sqlite);
}

TEST_F(RetrieverTest, FastScanMatchesThePlainScanExactly) {
  // Values on a coarse grid give many equal similarities, so the tie rules are exercised too.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> grid(-2, 2);
  constexpr std::size_t kDim = 12;
  std::vector<Seed> seeds;
  for (int i = 0; i < 203; ++i) {  // not a multiple of the batch size
    std::vector<float> v(kDim);
    for (float& x : v) x = static_cast<float>(grid(rng)) * 0.25f;
    if (i % 17 == 5) v.resize(kDim - 1);
    seeds.push_back({"chunk " + std::to_string(i), v, i % 3 ? std::optional<std::int64_t>(i) : std::nullopt});
  }
  seed("/docs/big.pdf", seeds);
  for (int trial = 0; trial < 5; ++trial) {
    std::vector<float> q(kDim);
    for (float& x : q) x = static_cast<float>(grid(rng)) * 0.5f;
    for (std::size_t limit : {1u, 7u, 8u, 9u, 30u, 500u}) {
      SCOPED_TRACE(trial * 1000 + static_cast<int>(limit));
      auto fast = vector_search(*store_, q, limit);
      auto plain = plain_vector_search(*store_, q, limit);
      ASSERT_TRUE(fast && plain);
      ASSERT_EQ(fast->size(), plain->size());
      for (std::size_t i = 0; i < fast->size(); ++i) {
        EXPECT_EQ((*fast)[i].id, (*plain)[i].id);
        EXPECT_EQ((*fast)[i].score, (*plain)[i].score);
        EXPECT_EQ((*fast)[i].page, (*plain)[i].page);
        EXPECT_EQ((*fast)[i].text, (*plain)[i].text);
      }
    }
  }
}

TEST_F(RetrieverTest, ParallelScanOfALargeIndexMatchesThePlainScan) {
  // Enough rows for the scan to split into row-id ranges on several connections; the coarse grid makes
  // many equal scores, including across range boundaries, where table order must still decide.
  std::mt19937 rng(23);
  std::uniform_int_distribution<int> grid(-1, 1);
  std::vector<Seed> seeds;
  for (int i = 0; i < 70000; ++i) {
    std::vector<float> v(3);
    for (float& x : v) x = static_cast<float>(grid(rng));
    seeds.push_back({"c" + std::to_string(i), v});
  }
  seed("/docs/big.md", seeds);
  for (std::size_t limit : {1u, 30u, 2000u}) {
    SCOPED_TRACE(limit);
    const std::vector<float> q = {1, 1, 0};
    auto fast = vector_search(*store_, q, limit);
    auto plain = plain_vector_search(*store_, q, limit);
    ASSERT_TRUE(fast && plain);
    ASSERT_EQ(fast->size(), limit);
    EXPECT_EQ(texts(*fast), texts(*plain));
    for (std::size_t i = 0; i < fast->size(); ++i) EXPECT_EQ((*fast)[i].score, (*plain)[i].score);
  }
}

TEST_F(RetrieverTest, KeywordSearchBindsTheExpressionAndFoldsDiacritics) {
  seed("/docs/a.md", {{"the caf\u00e9 opens at nine", {1, 0}},
                      {"AND OR NOT are words here", {0, 1}},
                      {"nothing relevant", {1, 1}}});
  struct Case {
    std::string expression;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"\"cafe\"", {"the caf\u00e9 opens at nine"}},
      {"\"and\" OR \"not\"", {"AND OR NOT are words here"}},
      {"\"absent\"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    auto found = keyword_search(*store_, c.expression, 10);
    ASSERT_TRUE(found) << app_error_fmt(found.error());
    EXPECT_EQ(texts(*found), c.want);
    for (const auto& hit : *found) EXPECT_GT(hit.score, 0.0f) << "the negated bm25 is positive";
  }
  auto broken = keyword_search(*store_, "\"unbalanced", 10);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), ErrorKind::sqlite);
}

TEST_F(RetrieverTest, SearchChunksFusesOrFallsBackToVectors) {
  seed("/docs/a.md", {{"apples and pears", {1, 0}},
                      {"bananas", {0.9f, 0.1f}},
                      {"cherries grow on trees", {0, 1}},
                      {"dates", {0.5f, 0.5f}}});
  const std::vector<float> q = {1, 0};
  SearchParams params;
  params.top_k = 2;
  params.hybrid_pool = 30;
  params.rrf_k = 60;

  params.hybrid_enabled = false;
  auto vector_only = search_chunks(*store_, q, "cherries", params);
  ASSERT_TRUE(vector_only);
  EXPECT_EQ(texts(*vector_only), (std::vector<std::string>{"apples and pears", "bananas"}));
  EXPECT_EQ((*vector_only)[0].score, 1.0f);

  params.hybrid_enabled = true;
  // cherries: rank 4 by vector, rank 1 by keyword; apples: rank 1 by vector only.
  auto fused = search_chunks(*store_, q, "Cherries?", params);
  ASSERT_TRUE(fused);
  ASSERT_EQ(fused->size(), 2u);
  EXPECT_EQ((*fused)[0].text, "cherries grow on trees");
  EXPECT_EQ((*fused)[0].score, 1.0f / 64.0f + 1.0f / 61.0f);
  EXPECT_EQ((*fused)[1].text, "apples and pears");
  EXPECT_EQ((*fused)[1].score, 1.0f / 61.0f);

  // No term of two characters: the first top_k vector hits with their cosine scores.
  auto no_terms = search_chunks(*store_, q, "a ? b", params);
  ASSERT_TRUE(no_terms);
  EXPECT_EQ(texts(*no_terms), (std::vector<std::string>{"apples and pears", "bananas"}));
  EXPECT_EQ((*no_terms)[0].score, 1.0f);

  // An all-zero query: the keyword list alone, with fused scores.
  auto zero = search_chunks(*store_, std::vector<float>{0, 0}, "dates", params);
  ASSERT_TRUE(zero);
  EXPECT_EQ(texts(*zero), (std::vector<std::string>{"dates"}));
  EXPECT_EQ((*zero)[0].score, 1.0f / 61.0f);

  params.top_k = 0;
  params.hybrid_pool = 0;
  auto none = search_chunks(*store_, q, "dates", params);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(RetrieverTest, FailingKeywordQueryLeavesTheVectorHits) {
  seed("/docs/a.md", {{"apples", {1, 0}}, {"bananas", {0, 1}}});
  exec("DROP TABLE chunks_fts");
  SearchParams params;
  params.top_k = 1;
  auto found = search_chunks(*store_, std::vector<float>{1, 0}, "bananas", params);
  ASSERT_TRUE(found);
  EXPECT_EQ(texts(*found), (std::vector<std::string>{"apples"}));
  EXPECT_EQ((*found)[0].score, 1.0f);
}

TEST(ChunkNamesTest, DisplayNameIsRelativeToTheFirstContainingFolder) {
  struct Case {
    std::vector<std::string> folders;
    std::string file;
    std::string want;
  };
  const Case cases[] = {
      {{"/docs", "/docs/sub"}, "/docs/sub/a.pdf", "sub/a.pdf"},
      {{"/docs/sub", "/docs"}, "/docs/sub/a.pdf", "a.pdf"},
      {{"/docs2"}, "/docs/a.pdf", "a.pdf"},
      {{"/doc"}, "/docs/a.pdf", "a.pdf"},  // components, not characters
      {{"/docs/"}, "/docs/x/y.md", "x/y.md"},
      {{"/docs"}, "/docs", ""},
      {{}, "/docs/notes.md", "notes.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(chunk_display_name(c.folders, c.file), c.want);
  }
}

TEST(ChunkNamesTest, FileNameIsTheLastComponent) {
  struct Case {
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {"/docs/a.pdf", "a.pdf"}, {"/docs/sub/", "sub"}, {"a.md", "a.md"}, {"", ""}, {"/", "/"},
      {"/docs/..", "/docs/.."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(chunk_file_name(c.path), c.want);
  }
}

}  // namespace
}  // namespace tovik
