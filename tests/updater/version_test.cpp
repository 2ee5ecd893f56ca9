// Version reading and release order.
#include "updater/version.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Reduces the comparison to -1, 0 or 1 so the table can hold plain numbers. If either text does
// not parse it returns 99, which matches no expected value, negated or not.
int order(std::string_view a, std::string_view b) {
  const auto x = parse_version(a);
  const auto y = parse_version(b);
  EXPECT_TRUE(x && y) << a << " / " << b;
  if (!x || !y) return 99;
  const auto o = compare_versions(*x, *y);
  return o < 0 ? -1 : (o > 0 ? 1 : 0);
}

TEST(VersionTest, OrdersReleasesAndPreReleases) {
  struct Case {
    std::string_view a, b;
    int want;
  };
  // Parts compare as numbers, so 0.10.0 is above 0.9.0 and rc.2 below rc.10, and missing parts
  // count as zero. The last case uses 2^64 - 1, the largest unsigned 64-bit value.
  const Case cases[] = {
      {"0.1.0", "0.1.0", 0},
      {"0.1.1", "0.1.0", 1},
      {"0.2.0", "0.1.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.10.0", "0.9.0", 1},
      {"v0.2.0", "0.2.0", 0},
      {"1.2", "1.2.0", 0},
      {"1", "1.0.0", 0},
      {"1.0.0-beta", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-beta", -1},
      {"1.0.0-rc.2", "1.0.0-rc.10", -1},
      {"1.0.0-1", "1.0.0-alpha", -1},
      {"1.0.0-rc.1", "1.0.0-rc.1.1", -1},
      {"1.0.0+build.7", "1.0.0", 0},
      {"0.1.0", "0.1.0-rc.1", 1},
      {"18446744073709551615.0.0", "1.0.0", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
    EXPECT_EQ(order(c.a, c.b), c.want);
    // The swapped pair must give the opposite sign, so an order that holds in one direction only
    // is caught.
    EXPECT_EQ(order(c.b, c.a), -c.want);
  }
}

TEST(VersionTest, RefusesTextsThatAreNotVersions) {
  // The last entry is above 2^64 - 1 and must be refused, not wrapped to a smaller number.
  const std::string_view bad[] = {"",
                                  "v",
                                  "1.",
                                  ".1",
                                  "1..2",
                                  "1.2.3.4",
                                  "1.x.0",
                                  "1.0.0-",
                                  "1.0.0-a..b",
                                  "1.0.0-é",
                                  " 1.0.0",
                                  "-1.0.0",
                                  "99999999999999999999.0.0"};
  for (std::string_view text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_version(text).has_value());
  }
}

}  // namespace
}  // namespace tovik
