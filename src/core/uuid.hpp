// UUID version 4 strings for request and record ids, and the random bytes behind them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovik {

// Fills `out` from the system's random source (getrandom(2) on Linux with libstdc++).
void fill_random_bytes(std::span<std::uint8_t> out);
// A random version-4 UUID in lower-case 8-4-4-4-12 form, from the system's random source.
std::string uuid_v4();
// True for a lower- or upper-case 8-4-4-4-12 hexadecimal UUID text (any version).
bool is_uuid(std::string_view text);

}  // namespace tovik
