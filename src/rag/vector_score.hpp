// Cosine similarity in 32-bit floats with every sum taken in index order, one row at a time or several
// rows at once. The batched form puts one row in each vector lane (the rows interleaved in one block), so
// each row's sums still run in index order and the scores are bit-identical to the one-row form.
#pragma once

#include <cstddef>
#include <span>

namespace tovik {

// Rows scored together by cosine_similarity_lanes.
inline constexpr std::size_t kScoreBatch = 8;

// Σ v_i² in index order.
float squared_norm(std::span<const float> v);

// q·v / (√v² · √q²) with both sums in index order; 0 when v² is 0. `q_norm_sq` is squared_norm(q).
// `v` must have q's length.
float cosine_similarity(std::span<const float> q, float q_norm_sq, std::span<const float> v);

// Puts one row of `dim` floats, given as its raw little-endian bytes (any alignment), into lane `lane` of
// an interleaved block of dim * kScoreBatch floats: block[i * kScoreBatch + lane] = row[i].
void put_lane(const char* row_bytes, std::size_t dim, std::size_t lane, float* block);

// out[r] = cosine_similarity(q, q_norm_sq, the row in lane r) for r < count (count <= kScoreBatch).
// Lanes at or past `count` may hold anything; their results are not written.
void cosine_similarity_lanes(std::span<const float> q, float q_norm_sq, const float* block, std::size_t count,
                             float* out);

}  // namespace tovik
