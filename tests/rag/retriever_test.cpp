// Vector, keyword and hybrid search over a real index database in a temporary folder.
#include "rag/retriever.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rag/detail/plain_vector_scan.hpp"
#include "rag/keyword_query.hpp"
#include "rag/ranking.hpp"
#include "rag/vector_cache.hpp"
#include "workspace/file_rows.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

// Runs vector, keyword and hybrid search over stored chunks and compares the results with lists
// worked out by hand or with slower reference searches: a plain scan for vectors and one joined
// SQL query for keywords. Each RetrieverTest case starts with its own folder, store and cache,
// seeds its chunks, and sometimes alters the tables through raw SQL to reach unusual states.
// Hybrid expectations are rebuilt from both references and the fusion function. The two tests at
// the end need no database and check how file paths are shortened for display.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One chunk to store. Its position in the seed list becomes its chunk index, and the page stays
// unset unless a test gives one.
struct Seed {
  std::string text;
  std::vector<float> vector;
  std::optional<std::int64_t> page = std::nullopt;
};

class RetrieverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_index_db(folder_.path());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can dereference
    // store_ without checking it.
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

  // The assertion leaves only this helper when it fails. The calling test is marked as failed but
  // runs on.
  void exec(std::string_view sql) {
    ASSERT_TRUE(store_->with_connection([&](SqliteConnection& db) { return db.exec(sql); }));
  }

  static std::vector<std::string> texts(const std::vector<RetrievedChunk>& chunks) {
    std::vector<std::string> out;
    for (const auto& c : chunks) out.push_back(c.text);
    return out;
  }

  // Members are destroyed in reverse order, so the store goes before the folder that holds its
  // database. Keep the folder declared first.
  testing_support::TempFolder folder_;
  std::optional<IndexStore> store_;
  // The vector_search calls of one test share this cache, so a repeated search must be right
  // whatever the earlier ones left in it.
  VectorCache cache_{std::size_t{64} << 20};
};

// Cosine ignores length, so {2, 0} scores 1 just like {1, 0} and the two are ordered by table
// position. {1, 1} scores about 0.707. The vector with three components and the empty one cannot
// be compared with a two-component query, so even a limit of 10 returns six of the eight rows.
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
    auto found = vector_search(*store_, q, c.limit, &cache_);
    ASSERT_TRUE(found) << app_error_fmt(found.error());
    EXPECT_EQ(texts(*found), c.want);
  }
  auto all = vector_search(*store_, q, 10, &cache_);
  ASSERT_TRUE(all);
  // Exact comparison works here because the vectors lie on the axes: products and lengths are
  // whole numbers, and the division gives 1, 0 or -1 without rounding.
  EXPECT_EQ((*all)[0].score, 1.0f);
  EXPECT_EQ((*all)[4].score, 0.0f) << "a stored all-zero vector scores 0 and is still returned";
  EXPECT_EQ((*all)[5].score, -1.0f);
  EXPECT_EQ((*all)[0].file_path, "/docs/a.md");
  EXPECT_EQ((*all)[0].chunk_index, 0);
}

TEST_F(RetrieverTest, VectorSearchWithEmptyOrZeroQueryReadsNothing) {
  seed("/docs/a.md", {{"east", {1, 0}}});
  exec("DROP TABLE chunks_fts");
  // None of these queries has a usable length: the empty one and {0, 0} have length 0, and a NaN
  // component makes the length NaN. The answer is an empty list, not an error.
  for (const std::vector<float>& q :
       {std::vector<float>{}, std::vector<float>{0, 0}, std::vector<float>{kNaN, 1}}) {
    auto found = vector_search(*store_, q, 5, &cache_);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->empty());
  }
}

TEST_F(RetrieverTest, RowsWithNaNSimilarityNeitherWinNorBlockBetterRows) {
  const float inf = std::numeric_limits<float>::infinity();
  // The order of the rows matters. With a limit of 2, "low" and "nan" would fill the list before
  // "best" arrives, and nothing can beat a NaN in last place. The "inf" row also gives NaN, as
  // infinity divided by infinity.
  seed("/docs/a.md",
       {{"low", {1, 3}}, {"nan", {kNaN, 1}}, {"inf", {inf, 0}}, {"best", {1, 0}}, {"mid", {1, 1}}});
  auto found = vector_search(*store_, std::vector<float>{1, 0}, 2, &cache_);
  ASSERT_TRUE(found);
  EXPECT_EQ(texts(*found), (std::vector<std::string>{"best", "mid"}));
}

TEST_F(RetrieverTest, VectorColumnThatIsNotABlobIsADatabaseError) {
  seed("/docs/a.md", {{"east", {1, 0}}});
  // SQLite types each value rather than the whole column, so the text is accepted here and the
  // failure appears only when the search reads the row.
  exec("UPDATE chunks SET vector = 'not a blob'");
  auto found = vector_search(*store_, std::vector<float>{1, 0}, 5, &cache_);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().kind(), ErrorKind::sqlite);
}

TEST_F(RetrieverTest, FastScanMatchesThePlainScanExactly) {
  // Values on a coarse grid give many equal similarities, so the tie rules are exercised too.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> grid(-2, 2);
  constexpr std::size_t kDim = 12;
  std::vector<Seed> seeds;
  // The rows with i % 17 == 5, which are 5, 22 and so on up to 192, lose one component. These 12
  // rows do not fit the query, so at most 191 can be ranked.
  for (int i = 0; i < 203; ++i) {  // not a multiple of the batch size
    std::vector<float> v(kDim);
    for (float& x : v) x = static_cast<float>(grid(rng)) * 0.25f;
    if (i % 17 == 5) v.resize(kDim - 1);
    // Rows whose number is a multiple of 3 have no page and the others carry their own number, so
    // a page taken from the wrong row shows up.
    seeds.push_back({"chunk " + std::to_string(i), v, i % 3 ? std::optional<std::int64_t>(i) : std::nullopt});
  }
  seed("/docs/big.pdf", seeds);
  for (int trial = 0; trial < 5; ++trial) {
    std::vector<float> q(kDim);
    for (float& x : q) x = static_cast<float>(grid(rng)) * 0.5f;
    // The limits run from a single hit to 500, more than the table holds, so the list is tested
    // both when it overflows and when it never fills.
    for (std::size_t limit : {1u, 7u, 8u, 9u, 30u, 500u}) {
      // The label packs both loop values into one number: trial 2 with limit 30 reads 2030. The
      // limits stay below 1000, so the two parts cannot mix.
      SCOPED_TRACE(trial * 1000 + static_cast<int>(limit));
      auto fast = vector_search(*store_, q, limit, &cache_);
      auto plain = plain_vector_search(*store_, q, limit);
      ASSERT_TRUE(fast && plain);
      ASSERT_EQ(fast->size(), plain->size());
      for (std::size_t i = 0; i < fast->size(); ++i) {
        // Many rows share a score, so equal scores alone would not reveal two swapped rows. The id
        // does.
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
  // Three components with values -1, 0 or 1 allow only 27 different vectors, so each occurs about
  // 2600 times in 70000 rows. The rows equal to the query direction {1, 1, 0} alone can fill the
  // limit of 2000, which leaves the whole result to table order.
  for (int i = 0; i < 70000; ++i) {
    std::vector<float> v(3);
    for (float& x : v) x = static_cast<float>(grid(rng));
    seeds.push_back({"c" + std::to_string(i), v});
  }
  seed("/docs/big.md", seeds);
  for (std::size_t limit : {1u, 30u, 2000u}) {
    SCOPED_TRACE(limit);
    const std::vector<float> q = {1, 1, 0};
    auto fast = vector_search(*store_, q, limit, &cache_);
    auto plain = plain_vector_search(*store_, q, limit);
    ASSERT_TRUE(fast && plain);
    // Checking the size against the limit rules out two lists that agree only because both are too
    // short.
    ASSERT_EQ(fast->size(), limit);
    // Each text holds its row number, so equal texts mean the same rows in the same order.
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
  // The index folds accents, so "cafe" finds the accented word. In the second expression the
  // quoted "and" and "not" are plain words, while the bare OR between them is the operator.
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
  // The expression reaches FTS5 as it is, so a quote left open is a syntax error and comes back as
  // a failure, not as an empty result. Callers must pass a well-formed expression.
  auto broken = keyword_search(*store_, "\"unbalanced", 10);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), ErrorKind::sqlite);
}

// The keyword query as a single join, reading every matching chunk before ranking: the reference the
// keyword search must equal, row for row and score for score.
std::vector<RetrievedChunk> joined_keyword_query(const IndexStore& store, std::string_view expression,
                                                 std::int64_t limit) {
  std::vector<RetrievedChunk> out;
  auto done = store.with_connection([&](SqliteConnection& db) -> Status {
    // FTS5's bm25 is lower for better matches, so it is negated to make the best score the
    // largest. The inner join drops full-text rows whose chunk is gone, and returns a chunk twice
    // if it has two full-text rows. LIMIT counts rows after the join.
    auto query = db.prepare(
        "SELECT c.id, c.file_path, c.chunk_index, c.page, c.text, -bm25(chunks_fts) AS score FROM chunks_fts "
        "JOIN chunks c ON c.id = chunks_fts.id WHERE chunks_fts MATCH ?1 ORDER BY score DESC LIMIT ?2");
    if (!query) return fail(query.error());
    if (auto b = query->bind(1, expression); !b) return b;
    if (auto b = query->bind(2, limit); !b) return b;
    while (true) {
      // A step has three outcomes: an error, which is passed on, false once the rows are used up,
      // which ends the loop with success, and true with a row to read.
      auto more = query->step();
      if (!more) return fail(more.error());
      if (!*more) return {};
      auto chunk = map_chunk_row(*query);
      if (!chunk) return fail(chunk.error());
      // Columns count from 0, so 5 is the score, after the five chunk columns. The double is
      // narrowed to float here, and the bitwise comparison holds only if the search narrows the
      // same value.
      chunk->score = static_cast<float>(query->column_double(5));
      out.push_back(std::move(*chunk));
    }
  });
  // The ASSERT macros return without a value, so they cannot be used in a function that returns a
  // vector. EXPECT records the failure and the rows read so far are returned.
  EXPECT_TRUE(done) << app_error_fmt(done.error());
  return out;
}

// Puts the compared fields on one line per chunk, so a failed comparison can be read directly.
// std::to_string keeps six decimals, which hides small score differences, so the scores need their
// own check.
std::string describe(const std::vector<RetrievedChunk>& chunks) {
  std::string out;
  for (const auto& c : chunks) {
    out += c.id + " " + c.file_path + "#" + std::to_string(c.chunk_index) + " p" +
           (c.page ? std::to_string(*c.page) : "-") + " " + c.text + " " + std::to_string(c.score) + "\n";
  }
  return out;
}

// Equal lists, scores compared bit for bit.
void expect_same(const std::vector<RetrievedChunk>& got, const std::vector<RetrievedChunk>& want) {
  // This must come first: equal descriptions mean equally many chunks, which keeps want[i] in
  // range in the loop below.
  ASSERT_EQ(describe(got), describe(want));
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got[i].score), std::bit_cast<std::uint32_t>(want[i].score)) << i;
  }
}

// Ranking row ids before reading any text gives the join's rows, order, ties and scores, also for full-text
// rows without a chunk, under other row ids, or twice for one chunk; and fusion over it is unchanged.
TEST_F(RetrieverTest, KeywordSearchAndFusionEqualTheJoinedQuery) {
  // Few words over many chunks: most rows match a common word and many share a score.
  const std::vector<std::string> words = {"the", "harbour", "crane", "report", "the", "ship", "of", "the"};
  std::mt19937 rng(7);
  // "the" fills three of the eight places, so it is drawn three times in eight and turns up in
  // many chunks.
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  std::uniform_int_distribution<int> length(1, 6);
  std::normal_distribution<float> value(0.0f, 1.0f);
  for (int file = 0; file < 4; ++file) {
    std::vector<Seed> seeds;
    for (int i = 0; i < 60; ++i) {
      Seed s;
      for (int n = length(rng); n > 0; --n) s.text += words[pick(rng)] + " ";
      s.vector = {value(rng), value(rng), value(rng), value(rng)};
      // Every third chunk gets a page, from 1 at i = 0 to 20 at i = 57, and the others have none.
      if (i % 3 == 0) s.page = i / 3 + 1;
      seeds.push_back(std::move(s));
    }
    seed("/docs/f" + std::to_string(file) + ".md", seeds);
  }
  const std::vector<std::string> expressions = {"\"the\"", "\"the\" OR \"crane\"", "\"harbour\" OR \"ship\"",
                                                "\"report\"", "\"absent\""};
  // The four files hold 240 chunks, so 1000 returns every match, while 0 must return nothing.
  const std::int64_t limits[] = {0, 1, 8, 30, 1000};
  const std::vector<std::string> questions = {"the crane", "What of the harbour ship?", "report", "zz"};
  const auto compare_all = [&](const char* stage) {
    SCOPED_TRACE(stage);
    for (const std::string& e : expressions) {
      for (std::int64_t limit : limits) {
        SCOPED_TRACE(e + " limit " + std::to_string(limit));
        auto found = keyword_search(*store_, e, static_cast<std::size_t>(limit));
        ASSERT_TRUE(found) << app_error_fmt(found.error());
        expect_same(*found, joined_keyword_query(*store_, e, limit));
      }
    }
    for (const std::string& question : questions) {
      for (std::size_t top_k : {1u, 8u, 30u}) {
        SCOPED_TRACE(question + " top " + std::to_string(top_k));
        // Query vectors come from the same generator as the data and are drawn anew for each
        // comparison, so each stage tests different ones.
        const std::vector<float> q = {value(rng), value(rng), value(rng), value(rng)};
        SearchParams params;
        params.top_k = top_k;
        // Both lists are read to this depth before fusing, not just to top_k, because a chunk low
        // in one list can still win through the other.
        const std::size_t pool = std::max(params.top_k, params.hybrid_pool);
        auto vec = plain_vector_search(*store_, q, pool);
        ASSERT_TRUE(vec);
        const std::string expression = fts_match_expression(question);
        // An empty string is not a valid match expression, so the query is skipped for it. "zz"
        // does give a term, but no chunk holds it, so it also ends up with an empty list.
        std::vector<RetrievedChunk> want =
            expression.empty() ? std::vector<RetrievedChunk>{}
                               : joined_keyword_query(*store_, expression, static_cast<std::int64_t>(pool));
        // Without keyword hits the vector list is only cut to top_k and keeps its cosine scores.
        // Fusing it with an empty list would replace them with reciprocal ranks.
        if (want.empty()) {
          want = std::move(*vec);
          if (want.size() > top_k) want.resize(top_k);
        } else {
          want = fuse_reciprocal_rank(std::move(*vec), std::move(want), top_k, params.rrf_k);
        }
        auto fused = search_chunks(*store_, q, question, params);
        ASSERT_TRUE(fused) << app_error_fmt(fused.error());
        expect_same(*fused, want);
      }
    }
  };
  compare_all("as indexed");
  // Full-text rows under other row ids than their chunks, in reverse order.
  exec("DELETE FROM chunks_fts");
  // Row 1 becomes 999999 and row 2 becomes 999998, so full-text order runs opposite to chunk
  // order. A search that took a full-text row id for a chunk row id would find the wrong chunk or
  // none.
  exec("INSERT INTO chunks_fts(rowid, id, text) SELECT 1000000 - rowid, id, text FROM chunks");
  compare_all("other row ids");
  // A chunk indexed twice, and full-text rows whose chunk is gone.
  exec("INSERT INTO chunks_fts(id, text) SELECT id, text FROM chunks WHERE rowid = 2");
  // Turns off SQLite's foreign key checks and cascades on the connection that runs it, so the next
  // statement removes only the chunk rows it names.
  exec("PRAGMA foreign_keys = OFF");
  exec("DELETE FROM chunks WHERE file_path = '/docs/f1.md'");
  // Orphaned full-text rows must not use up places: with a limit of 8 the join still returns eight
  // rows if that many matches have a chunk.
  compare_all("duplicates and orphans");
}

TEST_F(RetrieverTest, SearchChunksFusesOrFallsBackToVectors) {
  seed("/docs/a.md", {{"apples and pears", {1, 0}},
                      {"bananas", {0.9f, 0.1f}},
                      {"cherries grow on trees", {0, 1}},
                      {"dates", {0.5f, 0.5f}}});
  // By cosine the order is apples at 1, bananas at about 0.994, dates at about 0.707 and cherries
  // at 0.
  const std::vector<float> q = {1, 0};
  SearchParams params;
  params.top_k = 2;
  // The pool is deeper than top_k, so cherries, only fourth by vector, still gets a vector rank to
  // add to its keyword rank.
  params.hybrid_pool = 30;
  params.rrf_k = 60;

  params.hybrid_enabled = false;
  // With hybrid search off the question plays no part, so cherries is absent although it is named.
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
  // Ranks 4 and 1 give 1/64 + 1/61, about 0.032, twice what apples gets from 1/61 alone. Bananas,
  // with 1/62, falls to the cut at two.
  EXPECT_EQ((*fused)[0].score, 1.0f / 64.0f + 1.0f / 61.0f);
  EXPECT_EQ((*fused)[1].text, "apples and pears");
  EXPECT_EQ((*fused)[1].score, 1.0f / 61.0f);

  // No term of two characters: the first top_k vector hits with their cosine scores.
  auto no_terms = search_chunks(*store_, q, "a ? b", params);
  ASSERT_TRUE(no_terms);
  EXPECT_EQ(texts(*no_terms), (std::vector<std::string>{"apples and pears", "bananas"}));
  // A score of 1 shows that no fusion took place, as a fused first rank would score 1/61.
  EXPECT_EQ((*no_terms)[0].score, 1.0f);

  // An all-zero query: the keyword list alone, with fused scores.
  auto zero = search_chunks(*store_, std::vector<float>{0, 0}, "dates", params);
  ASSERT_TRUE(zero);
  EXPECT_EQ(texts(*zero), (std::vector<std::string>{"dates"}));
  EXPECT_EQ((*zero)[0].score, 1.0f / 61.0f);

  // Both values are set to 0 because the search depth is the larger of the two.
  params.top_k = 0;
  params.hybrid_pool = 0;
  auto none = search_chunks(*store_, q, "dates", params);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(RetrieverTest, FailingKeywordQueryLeavesTheVectorHits) {
  seed("/docs/a.md", {{"apples", {1, 0}}, {"bananas", {0, 1}}});
  // Without its table the keyword query fails, yet the search succeeds. Bananas, second by vector
  // and first by keyword, would have come out ahead, so apples in first place shows that the
  // vector list was used alone.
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
  // The first folder that contains the file decides, even if a later one is closer, so swapping
  // /docs and /docs/sub changes the name. If none contains it, the last path component is used. A
  // path equal to the folder leaves an empty name.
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
  // A trailing slash is ignored. Where there is no ordinary last component, as in "/", "/docs/.."
  // or an empty path, the path comes back unchanged.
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
