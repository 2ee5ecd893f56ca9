// The strict slide reader used by the deck reader.
#pragma once

#include "slides/detail/value_reader.hpp"
#include "slides/slide.hpp"

namespace tovik::slides_detail {

Read<Slide> read_slide(const Json& value);

}  // namespace tovik::slides_detail
