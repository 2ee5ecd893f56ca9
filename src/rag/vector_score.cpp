// The build uses -ffp-contract=off, so no form fuses a multiply into an add and all round alike. The
// batched form transposes 4 x 4 blocks of rows in registers, so the rows are read in place, without a
// copy into an interleaved block; two groups of four rows run side by side to hide the adds' latency.
#include "rag/vector_score.hpp"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tovik {
namespace {

float finish(float dot, float v_norm_sq, float q_norm_sq) {
  if (v_norm_sq == 0.0f) return 0.0f;
  return dot / (std::sqrt(v_norm_sq) * std::sqrt(q_norm_sq));
}

float float_at(const char* row, std::size_t i) {
  float x;
  std::memcpy(&x, row + i * sizeof(float), sizeof x);
  return x;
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

#if defined(__SSE2__)

void cosine_similarity_rows(std::span<const float> q, float q_norm_sq, const char* const* rows,
                            std::size_t count, float* out) {
  // Lanes past `count` score the first row again; their results are dropped.
  const char* r[kScoreBatch];
  for (std::size_t k = 0; k < kScoreBatch; ++k) r[k] = rows[k < count ? k : 0];
  const auto load = [](const char* row, std::size_t i) {
    return _mm_loadu_ps(reinterpret_cast<const float*>(row + i * sizeof(float)));
  };
  __m128 dot_a = _mm_setzero_ps(), norm_a = _mm_setzero_ps(), dot_b = _mm_setzero_ps(),
         norm_b = _mm_setzero_ps();
  const auto add = [&](__m128 qi, __m128 a, __m128 b) {
    dot_a = _mm_add_ps(dot_a, _mm_mul_ps(qi, a));
    norm_a = _mm_add_ps(norm_a, _mm_mul_ps(a, a));
    dot_b = _mm_add_ps(dot_b, _mm_mul_ps(qi, b));
    norm_b = _mm_add_ps(norm_b, _mm_mul_ps(b, b));
  };
  const std::size_t dim = q.size();
  const std::size_t whole = dim - dim % 4;
  for (std::size_t i = 0; i < whole; i += 4) {
    // After the transposes a_j holds element i + j of rows 0..3, b_j that of rows 4..7.
    __m128 a0 = load(r[0], i), a1 = load(r[1], i), a2 = load(r[2], i), a3 = load(r[3], i);
    __m128 b0 = load(r[4], i), b1 = load(r[5], i), b2 = load(r[6], i), b3 = load(r[7], i);
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    const __m128 qv = _mm_loadu_ps(q.data() + i);
    add(_mm_shuffle_ps(qv, qv, 0x00), a0, b0);
    add(_mm_shuffle_ps(qv, qv, 0x55), a1, b1);
    add(_mm_shuffle_ps(qv, qv, 0xAA), a2, b2);
    add(_mm_shuffle_ps(qv, qv, 0xFF), a3, b3);
  }
  for (std::size_t i = whole; i < dim; ++i) {
    const __m128 a = _mm_setr_ps(float_at(r[0], i), float_at(r[1], i), float_at(r[2], i), float_at(r[3], i));
    const __m128 b = _mm_setr_ps(float_at(r[4], i), float_at(r[5], i), float_at(r[6], i), float_at(r[7], i));
    add(_mm_set1_ps(q[i]), a, b);
  }
  alignas(16) float dot[kScoreBatch];
  alignas(16) float norm[kScoreBatch];
  _mm_store_ps(dot, dot_a);
  _mm_store_ps(dot + 4, dot_b);
  _mm_store_ps(norm, norm_a);
  _mm_store_ps(norm + 4, norm_b);
  for (std::size_t k = 0; k < count; ++k) out[k] = finish(dot[k], norm[k], q_norm_sq);
}

#else

void cosine_similarity_rows(std::span<const float> q, float q_norm_sq, const char* const* rows,
                            std::size_t count, float* out) {
  for (std::size_t k = 0; k < count; ++k) {
    float dot = 0.0f;
    float v_norm_sq = 0.0f;
    for (std::size_t i = 0; i < q.size(); ++i) {
      const float x = float_at(rows[k], i);
      dot += q[i] * x;
      v_norm_sq += x * x;
    }
    out[k] = finish(dot, v_norm_sq, q_norm_sq);
  }
}

#endif

static_assert(kScoreBatch == 8, "the batched form runs two groups of four lanes");

}  // namespace tovik
