// The strict block reader used by the slide reader and by blocks_from_value.
#pragma once

#include <cstddef>
#include <vector>

#include "slides/blocks.hpp"
#include "slides/detail/value_reader.hpp"

namespace tovik::slides_detail {

// `nesting` counts the columns blocks around this list; lists nested deeper than kMaxBlockNesting fail.
Read<std::vector<SlideBlock>> read_blocks(const Json& value, std::size_t nesting = 0);
Read<SlideBlock> read_block(const Json& value, std::size_t nesting = 0);

}  // namespace tovik::slides_detail
