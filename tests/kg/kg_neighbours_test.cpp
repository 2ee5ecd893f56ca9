// The fast neighbour search against the plain pairwise loop: same edges, same order, same bits.
#include "kg/detail/kg_neighbours.hpp"

#include <gtest/gtest.h>

#include <random>

#include "kg/kg_layout.hpp"

namespace tovik {
namespace {

using kg_detail::NeighbourEdge;

// Builds n unit rows of width d from a fixed seed, so a failure can be repeated.
std::vector<float> random_rows(std::size_t n, std::size_t d, unsigned seed, std::size_t duplicates) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> value(0.0f, 1.0f);
  std::vector<float> rows(n * d);
  for (float& x : rows) x = value(rng);
  // Repeated rows make equal similarities, which exercises the tie rules.
  for (std::size_t i = 0; i < duplicates && i + 1 < n; ++i) {
    // Copies row 0 over the last rows, going backwards: with n = 30 and 4 duplicates, rows 29 to
    // 26. The bound i + 1 < n stops before row 0 itself.
    std::copy_n(rows.begin(), d, rows.begin() + static_cast<std::ptrdiff_t>((n - 1 - i) * d));
  }
  // Normalizing comes after the copying; equal input gives equal output, so the copies stay
  // identical.
  for (std::size_t i = 0; i < n; ++i) unit_normalize(std::span<float>(rows.data() + i * d, d));
  return rows;
}

TEST(KgNeighboursTest, PairwiseDotsMatchTheInOrderDotBitForBit) {
  // The sizes include a single row, the values on both sides of 8, and 21, which is no multiple of
  // it.
  for (std::size_t n : {1u, 2u, 7u, 8u, 9u, 21u}) {
    SCOPED_TRACE(n);
    const std::size_t d = 37;
    const auto rows = random_rows(n, d, 3, 0);
    const auto dots = kg_detail::pairwise_dots(rows, n, d);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        // The diagonal is left out, so nothing here fixes what a row's entry with itself holds.
        if (i == j) continue;
        // Exact equality is intended: float sums depend on the order of addition, so a reordered
        // sum could differ in its last bits.
        ASSERT_EQ(dots[i * n + j], kg_detail::dot_in_order(&rows[i * d], &rows[j * d], d)) << i << "," << j;
      }
    }
  }
}

TEST(KgNeighboursTest, FastEdgesEqualThePlainLoop) {
  struct Case {
    std::size_t n, d;
    std::uint64_t k;
    float min_similarity;
    std::size_t duplicates;
  };
  // The rows include k = 500, far above the 60 neighbours a node can have among 61, and a
  // threshold of 1.0, which leaves hardly more than the copied rows as candidates.
  const Case cases[] = {
      {2, 5, 6, -1.0f, 0},     {30, 16, 1, -1.0f, 4}, {30, 16, 6, 0.0f, 6},
      {61, 24, 500, -1.0f, 3}, {61, 24, 3, 0.2f, 0},  {40, 8, 6, 1.0f, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << "x" << c.d << " k=" << c.k << " min=" << c.min_similarity);
    const auto rows = random_rows(c.n, c.d, static_cast<unsigned>(c.n + c.k), c.duplicates);
    const auto fast = kg_detail::neighbour_edges(rows, c.n, c.d, c.k, c.min_similarity);
    const auto plain = kg_detail::neighbour_edges_plain(rows, c.n, c.d, c.k, c.min_similarity);
    // Comparing the vectors checks the order of the edges as well as their ends and weights.
    EXPECT_EQ(fast, plain);
  }
}

TEST(KgNeighboursTest, PairChosenByBothEndsAppearsOnceFromItsFirstChooser) {
  // Both rows have unit length and their dot product is 0.9, above the 0.55 threshold, so each
  // node picks the other. The pair is kept once, with node 0 as its source.
  std::vector<float> rows{1, 0, 0.9f, std::sqrt(1 - 0.81f)};
  const auto edges = kg_detail::neighbour_edges(rows, 2, 2, 6, 0.55f);
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].source, 0u);
  EXPECT_EQ(edges[0].target, 1u);
  EXPECT_FLOAT_EQ(edges[0].weight, 0.9f);
}

TEST(KgNeighboursTest, WithOneNeighbourTheEarlierOfEqualCandidatesWins) {
  // Node 0 is equally similar to nodes 1 and 2.
  std::vector<float> rows{1, 0, 0, 1, 0, 0, 1, 0, 0};
  const auto edges = kg_detail::neighbour_edges(rows, 3, 3, 1, -1.0f);
  // Guards the index below; only the first edge is fixed, not how many follow.
  ASSERT_FALSE(edges.empty());
  EXPECT_EQ(edges[0], (NeighbourEdge{0, 1, 1.0f}));
}

}  // namespace
}  // namespace tovik
