// Cosine similarity in 32-bit floats: the batched form must give the very bits of the one-row form.
#include "rag/vector_score.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(VectorScoreTest, SimilarityOfSmallVectors) {
  struct Case {
    const char* name;
    std::vector<float> q;
    std::vector<float> v;
    float want;
  };
  const Case cases[] = {
      {"same direction", {1, 2, 3}, {2, 4, 6}, 1.0f},
      {"opposite", {1, 0}, {-3, 0}, -1.0f},
      {"orthogonal", {1, 0}, {0, 5}, 0.0f},
      {"stored all zero gives zero", {1, 2}, {0, 0}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(cosine_similarity(c.q, squared_norm(c.q), c.v), c.want);
  }
  const std::vector<float> q = {1, 1};
  EXPECT_TRUE(std::isnan(cosine_similarity(q, squared_norm(q), std::vector<float>{std::nanf(""), 1})));
}

TEST(VectorScoreTest, SumsRunInIndexOrder) {
  // In index order 1e8 + 1 rounds back to 1e8 and the -1e8 then gives 0; adding the two large terms
  // first would keep the 1.
  const std::vector<float> q = {1e8f, 1.0f, -1e8f};
  const std::vector<float> v = {1.0f, 1.0f, 1.0f};
  EXPECT_EQ(cosine_similarity(q, squared_norm(q), v), 0.0f);
  EXPECT_EQ(squared_norm(std::vector<float>{1e4f, 1.0f}), 1e8f);
}

TEST(VectorScoreTest, BatchIsBitIdenticalToOneRowAtATime) {
  std::mt19937 rng(7);
  std::normal_distribution<float> dist(0.0f, 1.0f);
  for (std::size_t dim : {1u, 3u, 4u, 17u, 1536u}) {
    for (std::size_t count = 1; count <= kScoreBatch; ++count) {
      SCOPED_TRACE(dim * 100 + count);
      std::vector<float> q(dim);
      for (float& x : q) x = dist(rng);
      std::vector<std::vector<float>> rows(count, std::vector<float>(dim));
      for (auto& row : rows)
        for (float& x : row) x = dist(rng) * 1e3f;
      rows[0].assign(dim, 0.0f);  // a zero row in the batch
      // Each row at another misalignment inside its buffer, as blobs lie inside database pages.
      std::vector<std::vector<char>> bytes(count);
      std::vector<const char*> at(kScoreBatch, nullptr);
      for (std::size_t r = 0; r < count; ++r) {
        bytes[r].assign(dim * sizeof(float) + 4, '\0');
        std::memcpy(bytes[r].data() + r % 4, rows[r].data(), dim * sizeof(float));
        at[r] = bytes[r].data() + r % 4;
      }
      // Lanes past `count` are neither read nor written.
      std::vector<float> got(kScoreBatch, std::numeric_limits<float>::quiet_NaN());
      const float q2 = squared_norm(q);
      cosine_similarity_rows(q, q2, at.data(), count, got.data());
      for (std::size_t r = 0; r < count; ++r) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got[r]),
                  std::bit_cast<std::uint32_t>(cosine_similarity(q, q2, rows[r])))
            << "row " << r;
      }
      for (std::size_t r = count; r < kScoreBatch; ++r) EXPECT_TRUE(std::isnan(got[r])) << "row " << r;
    }
  }
}

}  // namespace
}  // namespace tovik
