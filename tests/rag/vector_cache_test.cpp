// The in-memory vectors against the plain row-by-row scan, over real index databases in temporary
// folders: same results bit for bit, every change seen by the next question, the budget, concurrency.
#include "rag/vector_cache.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <latch>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rag/detail/plain_vector_scan.hpp"
#include "rag/vector_score.hpp"
#include "workspace/file_rows.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

std::vector<float> random_vector(std::mt19937& rng, std::size_t dim, int spread) {
  std::uniform_int_distribution<int> grid(-spread, spread);
  std::vector<float> v(dim);
  for (float& x : v) x = static_cast<float>(grid(rng)) * 0.25f;
  return v;
}

// Same chunks in the same order with the same scores, bit for bit. Without `ids`, chunks compare by
// content only (re-indexing a file gives its chunks new ids).
bool same(const std::vector<RetrievedChunk>& a, const std::vector<RetrievedChunk>& b, bool ids = true) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if ((ids && a[i].id != b[i].id) || a[i].text != b[i].text || a[i].page != b[i].page ||
        std::bit_cast<std::uint32_t>(a[i].score) != std::bit_cast<std::uint32_t>(b[i].score))
      return false;
  }
  return true;
}

class VectorCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }

  void open() {
    auto opened = open_index_db(dir());
    ASSERT_TRUE(opened) << app_error_fmt(opened.error());
    store_.emplace(std::move(*opened));
  }

  std::filesystem::path dir() const { return folder_.path() / "ws"; }
  std::filesystem::path file() const { return dir() / "index.sqlite"; }

  // Replaces the chunks of `path` by one chunk per vector, texts "<tag> <i>".
  void seed(const std::string& path, const std::string& tag, const std::vector<std::vector<float>>& vectors) {
    FileRecord record;
    record.path = path;
    record.hash = tag;
    record.chunk_count = static_cast<std::int64_t>(vectors.size());
    record.status = FileStatus::indexed;
    std::vector<ChunkRow> rows;
    for (std::size_t i = 0; i < vectors.size(); ++i) {
      rows.push_back(ChunkRow{path, tag, static_cast<std::int64_t>(i),
                              i % 3 ? std::optional<std::int64_t>(i) : std::nullopt,
                              tag + " " + std::to_string(i), vectors[i]});
    }
    ASSERT_TRUE(replace_file_chunks(*store_, record, rows));
  }

  void exec(std::string_view sql) {
    ASSERT_TRUE(store_->with_connection([&](SqliteConnection& db) { return db.exec(sql); }));
  }

  std::vector<RetrievedChunk> plain(const std::vector<float>& q, std::size_t limit) {
    auto found = plain_vector_search(*store_, q, limit);
    EXPECT_TRUE(found);
    return found ? *found : std::vector<RetrievedChunk>{};
  }

  std::optional<std::vector<RetrievedChunk>> cached(VectorCache& cache, const std::vector<float>& q,
                                                    std::size_t limit) {
    return cache.search(file(), q, squared_norm(q), limit);
  }

  // The cache answers and its answer is the plain scan's.
  void expect_as_plain(VectorCache& cache, const std::vector<float>& q, std::size_t limit) {
    auto got = cached(cache, q, limit);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(same(*got, plain(q, limit)));
  }

  testing_support::TempFolder folder_;
  std::optional<IndexStore> store_;
};

TEST_F(VectorCacheTest, AnswersAsThePlainScanBitForBitAndLoadsOnce) {
  struct Case {
    const char* name;
    std::size_t rows;
    std::size_t dim;
    int spread;  // a coarse grid gives many equal scores, so the tie rules are exercised
  };
  const Case cases[] = {
      {"few rows of embedding length", 203, 1536, 3},
      {"short rows, odd count", 203, 12, 2},
      {"enough rows for several lanes", 70000, 3, 1},
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM chunks");
    std::vector<std::vector<float>> vectors;
    for (std::size_t i = 0; i < c.rows; ++i) {
      std::vector<float> v = random_vector(rng, c.dim, c.spread);
      if (i % 17 == 5) v.resize(c.dim - 1);  // another model's vector: skipped
      if (i % 29 == 7) v[0] = std::numeric_limits<float>::quiet_NaN();
      if (i % 31 == 3) std::fill(v.begin(), v.end(), 0.0f);
      vectors.push_back(std::move(v));
    }
    // Several files whose names sort against the order they were indexed in, so that an index over the
    // file path holds the rows in another order than the table.
    constexpr std::size_t kPerFile = 1000;
    for (std::size_t first = 0; first < vectors.size(); first += kPerFile) {
      const std::size_t last = std::min(vectors.size(), first + kPerFile);
      seed("/docs/" + std::string(1, static_cast<char>('z' - first / kPerFile)) + ".pdf",
           "c" + std::to_string(first),
           std::vector<std::vector<float>>(vectors.begin() + static_cast<std::ptrdiff_t>(first),
                                           vectors.begin() + static_cast<std::ptrdiff_t>(last)));
    }
    VectorCache cache(std::size_t{1} << 30);
    for (int trial = 0; trial < 3; ++trial) {
      const std::vector<float> q = random_vector(rng, c.dim, 2);
      for (std::size_t limit : {1u, 7u, 8u, 9u, 30u, 500u}) {
        SCOPED_TRACE(limit);
        expect_as_plain(cache, q, limit);
      }
    }
    EXPECT_EQ(cache.stats().loads, 1u);
    EXPECT_GT(cache.stats().bytes_held, 0u);
  }
}

TEST_F(VectorCacheTest, NextQuestionSeesEveryChangeToTheVectors) {
  std::mt19937 rng(7);
  const std::size_t dim = 8;
  std::vector<std::vector<float>> a;
  for (int i = 0; i < 40; ++i) a.push_back(random_vector(rng, dim, 3));
  seed("/docs/a.md", "a", a);
  const std::vector<float> q = random_vector(rng, dim, 3);
  VectorCache cache(std::size_t{1} << 30);
  expect_as_plain(cache, q, 5);

  // Each step changes the vectors through another connection than the cache's, as the indexer does.
  struct Step {
    const char* name;
    std::function<void()> change;
    const char* best;  // the text the question must now find first; empty for no hits
  };
  const Step steps[] = {
      {"a file indexed",
       [&] {
         seed("/docs/b.md", "b", {q, random_vector(rng, dim, 1)});
       },
       "b 0"},
      {"its chunks replaced",
       [&] {
         seed("/docs/b.md", "b2", {random_vector(rng, dim, 1), q});
       },
       "b2 1"},
      {"a vector rewritten in place",
       [&] {
         exec(
             "UPDATE chunks SET vector = (SELECT vector FROM chunks WHERE "
             "text = 'b2 1') WHERE text = 'a 3'");
       },
       "a 3"},
      {"files removed", [&] { ASSERT_TRUE(remove_file_rows(*store_, {"/docs/b.md"})); }, "a 3"},
      {"the workspace cleared", [&] { exec("DELETE FROM chunks"); }, ""},
      {"the index folder deleted and made again",
       [&] {
         store_.reset();
         std::filesystem::remove_all(dir());
         open();
         seed("/docs/c.md", "c", {random_vector(rng, dim, 1), q});
       },
       "c 1"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    // The first question after a change scans (the cache has nothing to give) unless the file itself is
    // new; the next one, with the database unchanged in between, reads the vectors again.
    auto first = cached(cache, q, 5);
    if (first) {
      EXPECT_TRUE(same(*first, plain(q, 5)));
    }
    auto got = cached(cache, q, 5);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(same(*got, plain(q, 5)));
    if (*step.best == '\0') {
      EXPECT_TRUE(got->empty());
    } else {
      ASSERT_FALSE(got->empty());
      EXPECT_EQ(got->front().text, step.best);
    }
  }
}

TEST_F(VectorCacheTest, WhileTheDatabaseIsWrittenQuestionsScanAndItLoadsOnceItHoldsStill) {
  std::mt19937 rng(19);
  const std::vector<float> q = random_vector(rng, 4, 2);
  seed("/docs/a.md", "a", {random_vector(rng, 4, 2), random_vector(rng, 4, 2)});
  VectorCache cache(std::size_t{1} << 30);
  expect_as_plain(cache, q, 3);  // the first question loads
  for (int file = 0; file < 3; ++file) {
    seed("/docs/f" + std::to_string(file) + ".md", "f", {random_vector(rng, 4, 2)});
    EXPECT_FALSE(cached(cache, q, 3).has_value());  // changed since the question before
  }
  EXPECT_EQ(cache.stats().loads, 1u);
  expect_as_plain(cache, q, 3);  // unchanged since the question before: loaded again
  expect_as_plain(cache, q, 3);
  EXPECT_EQ(cache.stats().loads, 2u);
}

TEST_F(VectorCacheTest, QuestionOfAnotherLengthReadsThoseVectors) {
  std::mt19937 rng(9);
  seed("/docs/a.md", "a", {random_vector(rng, 4, 2), random_vector(rng, 6, 2), random_vector(rng, 4, 2)});
  VectorCache cache(std::size_t{1} << 30);
  for (std::size_t dim : {4u, 6u, 4u, 5u}) {
    SCOPED_TRACE(dim);
    expect_as_plain(cache, random_vector(rng, dim, 2), 10);
  }
}

TEST_F(VectorCacheTest, OverBudgetFallsBackAndALoadEvictsOtherFiles) {
  std::mt19937 rng(11);
  const std::size_t dim = 16;
  const std::size_t row_bytes = dim * sizeof(float) + sizeof(std::int64_t);
  std::vector<std::vector<float>> rows(100);
  for (auto& v : rows) v = random_vector(rng, dim, 2);
  seed("/docs/a.md", "a", rows);
  testing_support::TempFolder other;
  {
    auto second = open_index_db(other.path());
    ASSERT_TRUE(second);
    FileRecord record{"/docs/b.md", "b", 1, 1, 1, 100, FileStatus::indexed, {}};
    std::vector<ChunkRow> chunks;
    for (std::size_t i = 0; i < 100; ++i)
      chunks.push_back(ChunkRow{"/docs/b.md", "b", static_cast<std::int64_t>(i), std::nullopt, "b", rows[i]});
    ASSERT_TRUE(replace_file_chunks(*second, record, chunks));
  }
  const std::vector<float> q = random_vector(rng, dim, 2);

  VectorCache tiny(100 * row_bytes - 1);  // one byte short of the one file
  EXPECT_FALSE(cached(tiny, q, 5).has_value());
  EXPECT_FALSE(cached(tiny, q, 5).has_value());
  EXPECT_EQ(tiny.stats().bytes_held, 0u);
  EXPECT_EQ(tiny.stats().loads, 0u);

  VectorCache one_file(150 * row_bytes);
  expect_as_plain(one_file, q, 5);
  EXPECT_EQ(one_file.stats().bytes_held, 100 * row_bytes);
  ASSERT_TRUE(one_file.search(other.path() / "index.sqlite", q, squared_norm(q), 5).has_value());
  EXPECT_EQ(one_file.stats().bytes_held, 100 * row_bytes);  // the first file's vectors made room
  expect_as_plain(one_file, q, 5);                          // read again
  EXPECT_EQ(one_file.stats().loads, 3u);

  one_file.drop_under(dir());
  EXPECT_EQ(one_file.stats().bytes_held, 0u);
}

TEST_F(VectorCacheTest, ConcurrentFirstQuestionsLoadOnce) {
  std::mt19937 rng(13);
  std::vector<std::vector<float>> rows(9000);
  for (auto& v : rows) v = random_vector(rng, 6, 2);
  seed("/docs/a.md", "a", rows);
  const std::vector<float> q = random_vector(rng, 6, 2);
  const std::vector<RetrievedChunk> want = plain(q, 30);
  VectorCache cache(std::size_t{1} << 30);
  constexpr int kQuestions = 6;
  std::latch go(kQuestions);
  std::vector<std::optional<std::vector<RetrievedChunk>>> got(kQuestions);
  {
    std::vector<std::jthread> questions;
    for (int i = 0; i < kQuestions; ++i) {
      questions.emplace_back([&, i] {
        go.arrive_and_wait();
        got[i] = cached(cache, q, 30);
      });
    }
  }
  for (const auto& g : got) {
    ASSERT_TRUE(g.has_value());
    EXPECT_TRUE(same(*g, want));
  }
  EXPECT_EQ(cache.stats().loads, 1u);
}

TEST_F(VectorCacheTest, QuestionsDuringReindexingSeeOneWholeStateOrFallBack) {
  // The file's chunks are replaced again and again while questions run; every answer the cache gives must
  // be the whole answer of one of the two states, never a mix or a half-written one.
  std::mt19937 rng(17);
  const std::size_t dim = 6;
  std::vector<std::vector<float>> state_a(6000), state_b(6000);
  for (auto& v : state_a) v = random_vector(rng, dim, 2);
  for (auto& v : state_b) v = random_vector(rng, dim, 2);
  const std::vector<float> q = random_vector(rng, dim, 2);
  seed("/docs/x.md", "b", state_b);
  const std::vector<RetrievedChunk> want_b = plain(q, 20);
  seed("/docs/x.md", "a", state_a);
  const std::vector<RetrievedChunk> want_a = plain(q, 20);
  ASSERT_FALSE(same(want_a, want_b, false));

  VectorCache cache(std::size_t{1} << 30);
  std::atomic<bool> writing = true;
  std::atomic<int> mixed = 0, answered = 0;
  int rounds_answered = 0;
  {
    std::vector<std::jthread> threads;
    threads.emplace_back([&] {
      auto writer = open_index_db(dir());  // a connection of its own, as the indexer has
      ASSERT_TRUE(writer);
      for (int round = 0; round < 12; ++round) {
        const bool a = round % 2 == 1;
        FileRecord record{"/docs/x.md", a ? "a" : "b", 1, 1, 1, 6000, FileStatus::indexed, {}};
        std::vector<ChunkRow> chunks;
        const auto& vectors = a ? state_a : state_b;
        for (std::size_t i = 0; i < vectors.size(); ++i) {
          chunks.push_back(ChunkRow{"/docs/x.md", record.hash, static_cast<std::int64_t>(i),
                                    i % 3 ? std::optional<std::int64_t>(i) : std::nullopt,
                                    record.hash + " " + std::to_string(i), vectors[i]});
        }
        ASSERT_TRUE(replace_file_chunks(*writer, record, chunks));
        // The next round waits until a question has been answered from memory, so that each state is
        // read from the cache at least once rather than the test passing on fallbacks alone.
        const int before = answered;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (answered == before && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        if (answered != before) ++rounds_answered;
      }
      writing = false;
    });
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&] {
        while (writing) {
          auto got = cached(cache, q, 20);
          if (!got) continue;
          ++answered;
          if (!same(*got, want_a, false) && !same(*got, want_b, false)) ++mixed;
        }
      });
    }
  }
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(rounds_answered, 12);
  // After the last round (state a) the cache answers again, with that state, once a question has found
  // the database unchanged.
  (void)cached(cache, q, 20);
  auto last = cached(cache, q, 20);
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(same(*last, want_a, false));
  RecordProperty("answered_during_writes", answered.load());
}

}  // namespace
}  // namespace tovik
