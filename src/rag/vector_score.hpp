// Cosine similarity in 32-bit floats with every sum taken in index order, one row at a time or several
// rows at once. The batched form puts one row in each vector lane, so each row's sums still run in index
// order and the scores are bit-identical to the one-row form.
#pragma once

#include <cstddef>
#include <span>

namespace tovik {

// Rows scored together by cosine_similarity_batch.
inline constexpr std::size_t kScoreBatch = 8;

// Σ v_i² in index order.
float squared_norm(std::span<const float> v);

// q·v / (√v² · √q²) with both sums in index order; 0 when v² is 0. `q_norm_sq` is squared_norm(q).
// `v` must have q's length.
float cosine_similarity(std::span<const float> q, float q_norm_sq, std::span<const float> v);

// out[r] = cosine_similarity(q, q_norm_sq, rows[r]) for r < count (count <= kScoreBatch); every row holds
// q.size() floats.
void cosine_similarity_batch(std::span<const float> q, float q_norm_sq, const float* const* rows,
                             std::size_t count, float* out);

}  // namespace tovik
