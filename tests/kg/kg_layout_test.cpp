// The shared layout: unit vectors, the principal-axis placement and its edge cases, cluster numbers.
#include "kg/kg_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tovik {
namespace {

// Packs the rows into the flat row-major array that layout_3d takes. The width is read from the
// first row, so all rows must be equally long; with no rows a width of 1 is passed, as there is no
// rows[0] to ask.
std::vector<Point3> lay(const std::vector<std::vector<float>>& rows) {
  std::vector<float> flat;
  for (const auto& r : rows) flat.insert(flat.end(), r.begin(), r.end());
  return layout_3d(flat, rows.size(), rows.empty() ? 1 : rows[0].size());
}

void expect_point(const Point3& p, float x, float y, float z) {
  EXPECT_NEAR(p.x, x, 1e-5);
  EXPECT_NEAR(p.y, y, 1e-5);
  EXPECT_NEAR(p.z, z, 1e-5);
}

// The length of (3, 4) is 5, which gives 0.6 and 0.8. A zero vector has no direction and must stay
// zero rather than turn into NaN through a division by zero.
TEST(KgLayoutTest, UnitNormalize) {
  std::vector<float> v{3, 4};
  unit_normalize(v);
  EXPECT_FLOAT_EQ(v[0], 0.6f);
  EXPECT_FLOAT_EQ(v[1], 0.8f);
  std::vector<float> zero{0, 0};
  unit_normalize(zero);
  EXPECT_EQ(zero, (std::vector<float>{0, 0}));
}

TEST(KgLayoutTest, DegenerateInputsGiveTheOrigin) {
  struct Case {
    std::string_view name;
    std::vector<std::vector<float>> rows;
  };
  // Within each case all rows are equal, so there is no spread to find an axis in or to scale by.
  const Case cases[] = {
      {"one row", {{5, -2, 7}}},
      {"all zero", {{0, 0}, {0, 0}, {0, 0}}},
      {"copies", {{1, 0}, {1, 0}, {1, 0}, {1, 0}}},
  };
  EXPECT_TRUE(lay({}).empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto points = lay(c.rows);
    ASSERT_EQ(points.size(), c.rows.size());
    for (const Point3& p : points) expect_point(p, 0, 0, 0);
  }
}

// The mean is (0.5, 0.5) and the rows lie on opposite sides of it, so one axis holds everything.
// An axis may point either way; the test fixes the choice that puts row 0 at +1.
TEST(KgLayoutTest, TwoOrthogonalRowsLieOnTheFirstAxis) {
  const auto points = lay({{1, 0}, {0, 1}});
  expect_point(points[0], 1, 0, 0);
  expect_point(points[1], -1, 0, 0);
}

TEST(KgLayoutTest, CloudSpansExactlyMinusOneToOneAlongItsWidestAxis) {
  std::mt19937 rng(7);
  std::normal_distribution<float> value(0.0f, 1.0f);
  std::vector<std::vector<float>> rows(50, std::vector<float>(12));
  for (auto& r : rows) {
    // Column 3 varies ten times as much as the others, which makes the first axis clearly the
    // widest.
    for (std::size_t j = 0; j < r.size(); ++j) r[j] = value(rng) * (j == 3 ? 10.0f : 1.0f);
  }
  const auto points = lay(rows);
  float lo = 1, hi = -1;
  for (const Point3& p : points) {
    for (float c : {p.x, p.y, p.z}) {
      EXPECT_GE(c, -1.0f - 1e-6f);
      EXPECT_LE(c, 1.0f + 1e-6f);
    }
    lo = std::min(lo, p.x);
    hi = std::max(hi, p.x);
  }
  // Both ends must be reached. A random cloud is not symmetric about its mean, so scaling alone
  // would touch only one of them.
  EXPECT_NEAR(lo, -1.0f, 1e-6);
  EXPECT_NEAR(hi, 1.0f, 1e-6);
  // The same input always gives the same bits, whatever the threads did.
  const auto again = lay(rows);
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].x, again[i].x);
    EXPECT_EQ(points[i].z, again[i].z);
  }
}

// Keys are compared exactly: "Person" differs from "person" and gets the next free number, 3.
TEST(KgLayoutTest, ClustersNumberKeysByFirstAppearance) {
  EXPECT_EQ(assign_clusters({"person", "concept", "person", "event", "Person"}),
            (std::vector<std::uint32_t>{0, 1, 0, 2, 3}));
  EXPECT_TRUE(assign_clusters({}).empty());
}

}  // namespace
}  // namespace tovik
