// The build uses -ffp-contract=off, so neither form fuses a multiply into an add and both round alike.
#include "rag/vector_score.hpp"

#include <cmath>
#include <cstring>

namespace tovik {
namespace {

// One lane per row (a GNU vector type: plain element-wise float arithmetic, no reassociation).
typedef float Lanes __attribute__((vector_size(kScoreBatch * sizeof(float))));

float finish(float dot, float v_norm_sq, float q_norm_sq) {
  if (v_norm_sq == 0.0f) return 0.0f;
  return dot / (std::sqrt(v_norm_sq) * std::sqrt(q_norm_sq));
}

}  // namespace

float squared_norm(std::span<const float> v) {
  float sum = 0.0f;
  for (float x : v) sum += x * x;
  return sum;
}

float cosine_similarity(std::span<const float> q, float q_norm_sq, std::span<const float> v) {
  float dot = 0.0f;
  float v_norm_sq = 0.0f;
  for (std::size_t i = 0; i < q.size(); ++i) {
    dot += q[i] * v[i];
    v_norm_sq += v[i] * v[i];
  }
  return finish(dot, v_norm_sq, q_norm_sq);
}

void put_lane(const char* row_bytes, std::size_t dim, std::size_t lane, float* block) {
  for (std::size_t i = 0; i < dim; ++i)
    std::memcpy(block + i * kScoreBatch + lane, row_bytes + i * sizeof(float), sizeof(float));
}

void cosine_similarity_lanes(std::span<const float> q, float q_norm_sq, const float* block, std::size_t count,
                             float* out) {
  Lanes dot = {};
  Lanes v_norm_sq = {};
  const std::size_t dim = q.size();
  for (std::size_t i = 0; i < dim; ++i) {
    Lanes x;
    std::memcpy(&x, block + i * kScoreBatch, sizeof x);
    const Lanes qi = Lanes{} + q[i];
    dot += qi * x;
    v_norm_sq += x * x;
  }
  for (std::size_t r = 0; r < count; ++r) out[r] = finish(dot[r], v_norm_sq[r], q_norm_sq);
}

}  // namespace tovik
