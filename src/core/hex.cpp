/*
 * Writes bytes as two-digit hexadecimal text through a digit table and reads digits back by range
 * checks; the whole-buffer encoder and the pair decoder build on the single-byte and single-digit
 * functions.
 */
#include "core/hex.hpp"

namespace tovik {
namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";

}  // namespace

void append_hex_byte(std::string& out, std::uint8_t byte, HexCase letters) {
  const char* digits = letters == HexCase::lower ? kLowerDigits : kUpperDigits;
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

std::string hex_encode(std::span<const std::uint8_t> bytes, HexCase letters) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) append_hex_byte(out, byte, letters);
  return out;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::uint8_t> hex_byte_value(char high, char low) {
  const int h = hex_digit_value(high);
  const int l = hex_digit_value(low);
  if (h < 0 || l < 0) return std::nullopt;
  // Both digits are 0 to 15 here, so the sum fits a byte: '3' and 'f' give 3 * 16 + 15 = 63.
  return static_cast<std::uint8_t>(h * 16 + l);
}

}  // namespace tovik
