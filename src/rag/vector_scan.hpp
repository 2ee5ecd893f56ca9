// The vector scan behind vector_search: reads only row ids and vectors, scores kScoreBatch rows per kernel
// call where SQLite holds them, and on large indexes splits the table into row-id ranges scanned on
// parallel connections that all read one snapshot. The ranking is exactly that of one in-order scan.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "workspace/index_db.hpp"

namespace tovik {

// At most `limit` chunks by descending similarity, ties in table order; rows whose vector has another
// length or whose similarity is NaN are skipped. `query` is non-empty with a non-zero, non-NaN squared
// norm `q_norm_sq`. Kind sqlite on a failed statement or a vector column that is not a blob.
Result<std::vector<RetrievedChunk>> scan_chunk_vectors(const IndexStore& store, std::span<const float> query,
                                                       float q_norm_sq, std::size_t limit);

}  // namespace tovik
