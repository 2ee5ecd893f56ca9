/*
 * Sixteen random bytes become an id once six of their bits are fixed and the rest printed as hex;
 * the text check looks at shape alone.
 */
#include "core/uuid.hpp"

#include <array>
#include <cstdint>
#include <random>

#include "core/hex.hpp"

namespace tovik {

void fill_random_bytes(std::span<std::uint8_t> out) {
  thread_local std::random_device device;
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // One 32-bit draw feeds four bytes, lowest first; what a shorter tail leaves over is dropped.
    if (i % 4 == 0) word = device();
    out[i] = static_cast<std::uint8_t>(word >> (8 * (i % 4)));
  }
}

std::string uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  fill_random_bytes(bytes);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  // Only the top two bits change: 0xFF becomes 0xBF.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    append_hex_byte(out, bytes[i]);
  }
  return out;
}

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The byte breaks 4, 6, 8 and 10 of uuid_v4 as text positions: byte 6 gives 12 digits plus one
    // earlier hyphen, so 13.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (hex_digit_value(c) < 0) {
      return false;
    }
  }
  return true;
}

}  // namespace tovik
