// Clocks in the units stored records use.
#pragma once

#include <cstdint>

namespace tovik {

// Wall-clock milliseconds since 1970-01-01 UTC, sub-millisecond part dropped.
std::int64_t now_unix_ms();

}  // namespace tovik
