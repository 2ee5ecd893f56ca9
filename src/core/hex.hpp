// Hexadecimal digits: bytes written as two digits each (ids, digests, escapes) and one digit read back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tovik {

enum class HexCase { lower, upper };

// Appends `byte` as two hexadecimal digits, the high one first.
void append_hex_byte(std::string& out, std::uint8_t byte, HexCase letters = HexCase::lower);
// Every byte of `bytes` as two hexadecimal digits, in order.
std::string hex_encode(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::lower);
// The value of a hexadecimal digit (either letter case), or -1.
int hex_digit_value(char c);
// The byte that two hexadecimal digits (either letter case) spell, the high one first; nothing when
// either is not a digit.
std::optional<std::uint8_t> hex_byte_value(char high, char low);

}  // namespace tovik
