// The bounded best-first list and reciprocal rank fusion, including ties and NaN scores.
#include "rag/ranking.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Checks the bounded list, the stable sort and rank fusion with small inputs whose order can be
// worked out by hand. Ids stand for arrival order, so an expected id list shows both the ranking
// and how ties were settled. NaN gets its own cases because it compares false with every number.
// Fused scores are compared exactly, against the same float sums written out.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Offer {
  float score;
  int id;
};

std::vector<int> ids_of(const TopList<int>& list) {
  std::vector<int> ids;
  for (const auto& e : list.entries()) ids.push_back(e.value);
  return ids;
}

TEST(RankingTest, TopListKeepsBestWithEarlierFirstOnTies) {
  struct Case {
    const char* name;
    std::size_t limit;
    std::vector<Offer> offers;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"limit zero keeps nothing", 0, {{0.9f, 1}, {0.8f, 2}}, {}},
      {"one", 1, {{0.2f, 1}, {0.9f, 2}, {0.5f, 3}}, {2}},
      {"descending order", 3, {{0.1f, 1}, {0.3f, 2}, {0.2f, 3}}, {2, 3, 1}},
      {"equal scores keep scan order", 3, {{0.5f, 1}, {0.5f, 2}, {0.5f, 3}}, {1, 2, 3}},
      {"equal to the lowest does not enter a full list", 2, {{0.9f, 1}, {0.5f, 2}, {0.5f, 3}}, {1, 2}},
      {"strictly better replaces the lowest", 2, {{0.9f, 1}, {0.5f, 2}, {0.6f, 3}}, {1, 3}},
      {"a newcomer equal to a middle entry goes after it",
       3,
       {{0.9f, 1}, {0.5f, 2}, {0.1f, 3}, {0.5f, 4}},
       {1, 2, 4}},
      {"fewer offers than the limit", 5, {{0.3f, 1}, {0.7f, 2}}, {2, 1}},
      {"negative similarities", 2, {{-0.5f, 1}, {-0.1f, 2}, {-0.9f, 3}}, {2, 1}},
      {"a NaN never replaces an entry of a full list", 1, {{0.1f, 1}, {kNaN, 2}}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TopList<int> list(c.limit);
    for (const Offer& o : c.offers) {
      // The prediction is asked for before the offer and checked against whether the ids really
      // changed. This works only while the ids within a case differ, since swapping equal ids
      // would look like no change.
      const bool predicted = list.would_take(o.score);
      const auto before = ids_of(list);
      list.offer(o.score, o.id);
      EXPECT_EQ(predicted, ids_of(list) != before) << "offer " << o.id;
    }
    EXPECT_EQ(ids_of(list), c.want);
  }
}

TEST(RankingTest, TopListTreatsNaNAsEqualToEverything) {
  // A NaN compares neither way, so nothing moves past it: this is why the vector scan never offers a
  // NaN similarity. The hand-written insertion stays in bounds whatever the scores.
  TopList<int> list(4);
  // 0.5 stops behind the first NaN, and 0.9 behind the second, which fills the list as 1, 2, 3, 4.
  // Then 0.7 does not beat the last entry, 0.9, and the final NaN beats nothing, so both stay out.
  const Offer offers[] = {{kNaN, 1}, {0.5f, 2}, {kNaN, 3}, {0.9f, 4}, {0.7f, 5}, {kNaN, 6}};
  for (const Offer& o : offers) list.offer(o.score, o.id);
  EXPECT_EQ(ids_of(list), (std::vector<int>{1, 2, 3, 4}));
}

TEST(RankingTest, StableSortKeepsInputOrderForEqualScores) {
  std::vector<Scored<int>> items;
  const float scores[] = {0.1f, 0.5f, 0.1f, 0.9f, 0.5f, 0.5f, 0.0f, 0.9f, 0.1f};
  for (int i = 0; i < 9; ++i) items.push_back({scores[i], i});
  stable_sort_by_score_desc(items);
  std::vector<int> got;
  for (const auto& e : items) got.push_back(e.value);
  // The two 0.9 scores sit at 3 and 7, the 0.5 scores at 1, 4 and 5, the 0.1 scores at 0, 2 and 8,
  // and 0.0 at 6.
  EXPECT_EQ(got, (std::vector<int>{3, 7, 1, 4, 5, 0, 2, 8, 6}));

  std::vector<Scored<int>> with_nan = {{kNaN, 0}, {0.2f, 1}, {kNaN, 2}, {0.8f, 3}, {0.4f, 4}};
  stable_sort_by_score_desc(with_nan);  // no defined order with NaN, but every element survives once
  std::vector<int> seen;
  for (const auto& e : with_nan) seen.push_back(e.value);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
}

RetrievedChunk chunk(std::string id) {
  RetrievedChunk c;
  c.id = std::move(id);
  // The text is built from c.id because the parameter has already been moved from.
  c.text = "text of " + c.id;
  return c;
}

std::vector<RetrievedChunk> chunks(std::initializer_list<const char*> ids) {
  std::vector<RetrievedChunk> out;
  for (const char* id : ids) out.push_back(chunk(id));
  return out;
}

TEST(RankingTest, FusionAddsReciprocalRanks) {
  // v1 is first by vector and third by keyword; k1 only by keyword, first.
  auto vec = chunks({"v1", "v2", "v3"});
  // v1 gets a different text in each list, so the result shows which of the two records survived.
  vec[0].text = "vector record";
  auto kw = chunks({"k1", "k2", "v1"});
  kw[2].text = "keyword record";
  const auto fused = fuse_reciprocal_rank(vec, kw, 10, 60);
  // Six entries give five results, because v1 is in both lists and is merged by id.
  ASSERT_EQ(fused.size(), 5u);
  EXPECT_EQ(fused[0].id, "v1");
  // Ranks count from 1 and are added to the constant 60: first by vector gives 1/61, third by
  // keyword 1/63.
  EXPECT_EQ(fused[0].score, 1.0f / 61.0f + 1.0f / 63.0f);
  EXPECT_EQ(fused[0].text, "vector record") << "the record met first is kept";
  // v2 and k2 tie at rank 2 (1/62), as do v1's rivals at rank 1: vector-first order among equals.
  EXPECT_EQ(fused[1].id, "k1");
  EXPECT_EQ(fused[1].score, 1.0f / 61.0f);
  EXPECT_EQ(fused[2].id, "v2");
  EXPECT_EQ(fused[3].id, "k2");
  EXPECT_EQ(fused[2].score, fused[3].score);
  EXPECT_EQ(fused[4].id, "v3");
}

TEST(RankingTest, FusionCutsToTopKAndUsesTheConstant) {
  struct Case {
    std::size_t top_k;
    std::uint64_t rrf_k;
    std::size_t want_size;
    float want_first;
  };
  // The last case has constant 1, so a, first in both lists, scores 1/(1+1) twice, which is 1. Its
  // limit of 2 also cuts the three distinct ids a, b and c.
  const Case cases[] = {{0, 60, 0, 0.0f}, {1, 60, 1, 1.0f / 61.0f + 1.0f / 61.0f}, {2, 1, 2, 0.5f + 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top_k);
    const auto fused = fuse_reciprocal_rank(chunks({"a", "b"}), chunks({"a", "c"}), c.top_k, c.rrf_k);
    ASSERT_EQ(fused.size(), c.want_size);
    if (!fused.empty()) {
      EXPECT_EQ(fused[0].id, "a");
      EXPECT_EQ(fused[0].score, c.want_first);
    }
  }
}

}  // namespace
}  // namespace tovik
