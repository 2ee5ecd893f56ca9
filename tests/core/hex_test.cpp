// Hexadecimal digits both ways: every byte value written in either letter case reads back, and anything
// that is not a digit is refused rather than read as some value.
#include "core/hex.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovik {
namespace {

TEST(HexTest, EncodesEachByteAsTwoDigitsHighFirst) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    HexCase letters;
    std::string want;
  };
  // An empty list gives empty text. 0x0F must give "0f": the leading zero stays, and with the two
  // halves swapped it would read "f0".
  const Case cases[] = {
      {{}, HexCase::lower, ""},
      {{0x00}, HexCase::lower, "00"},
      {{0x0F, 0xF0}, HexCase::lower, "0ff0"},
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, HexCase::lower, "0123456789abcdef"},
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, HexCase::upper, "0123456789ABCDEF"},
      {{0xFF, 0x7F, 0x80}, HexCase::upper, "FF7F80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(hex_encode(c.bytes, c.letters), c.want);
    // Starts from text that is not empty, so an append that cleared or overwrote it would show.
    std::string appended = "%";
    for (const std::uint8_t byte : c.bytes) append_hex_byte(appended, byte, c.letters);
    EXPECT_EQ(appended, "%" + c.want) << "appends after what is there";
  }
}

TEST(HexTest, EveryByteReadsBackInEitherLetterCase) {
  // The counter is an int because a std::uint8_t wraps from 255 to 0 and the loop would not end.
  for (int value = 0; value < 256; ++value) {
    const std::array<std::uint8_t, 1> byte{static_cast<std::uint8_t>(value)};
    for (const HexCase letters : {HexCase::lower, HexCase::upper}) {
      const std::string digits = hex_encode(byte, letters);
      ASSERT_EQ(digits.size(), 2u);
      EXPECT_EQ(hex_byte_value(digits[0], digits[1]), byte[0]) << digits;
    }
  }
}

TEST(HexTest, ReadsOnlyHexDigits) {
  struct Case {
    char c;
    int want;
  };
  // The refused characters include the direct neighbours of the three digit ranges, where a bound
  // off by one would show: '/' and ':' around 0 to 9, '@' and 'G' around A to F, '`' and 'g'
  // around a to f.
  const Case cases[] =
      {
          {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15},  {'A', 10},    {'F', 15},
          {'g', -1}, {'G', -1}, {'/', -1}, {':', -1},  {'@', -1},    {'`', -1},
          {' ', -1}, {'x', -1}, {'-', -1}, {'\0', -1}, {'\xC3', -1},  // a byte above 0x7F, signed as char
                                                                      // here
      };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.c));
    EXPECT_EQ(hex_digit_value(c.c), c.want);
  }
  // One bad digit refuses the pair, whichever half it is in. Were the -1 of 'g' simply added in,
  // '4' and 'g' would read as 4 * 16 - 1 = 63.
  EXPECT_EQ(hex_byte_value('4', 'g'), std::nullopt);
  EXPECT_EQ(hex_byte_value('g', '4'), std::nullopt);
  EXPECT_EQ(hex_byte_value('\0', '0'), std::nullopt);
}

}  // namespace
}  // namespace tovik
