// Cosine similarity in 32-bit floats with every sum taken in index order, one row at a time or several
// rows at once. The batched form keeps one row in each vector lane, so each row's sums still run in index
// order and the scores are bit-identical to the one-row form.
#pragma once

#include <cstddef>
#include <span>

namespace tovik {

// Rows scored together by cosine_similarity_rows.
inline constexpr std::size_t kScoreBatch = 8;

// Σ v_i² in index order.
float squared_norm(std::span<const float> v);

// q·v / (√v² · √q²) with both sums in index order; 0 when v² is 0. `q_norm_sq` is squared_norm(q).
// `v` must have q's length.
float cosine_similarity(std::span<const float> q, float q_norm_sq, std::span<const float> v);

// out[r] = cosine_similarity(q, q_norm_sq, row r) for r < count (1 <= count <= kScoreBatch), each row given
// as the address of q.size() little-endian floats at any alignment (such as a blob inside a database
// page), read where it lies.
void cosine_similarity_rows(std::span<const float> q, float q_norm_sq, const char* const* rows,
                            std::size_t count, float* out);

}  // namespace tovik
