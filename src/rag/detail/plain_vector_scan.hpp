// The straightforward vector scan (every column of every row, one row scored at a time), kept as the
// reference the fast scan must match exactly; used by the tests and the benchmark only.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "workspace/index_db.hpp"

namespace tovik {

// Same contract and result as vector_search.
Result<std::vector<RetrievedChunk>> plain_vector_search(const IndexStore& store, std::span<const float> query,
                                                        std::size_t limit);

}  // namespace tovik
