// Setting crowded layouts apart: a hub-heavy incidence layout becomes readable, a readable one is kept.
#include "kg/kg_layout_spread.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tovik {
namespace {

float distance(const Point3& a, const Point3& b) {
  return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

// Share of points with no other point closer than `gap` (drawn spheres that do not cover each other).
double share_apart(const std::vector<Point3>& points, float gap) {
  std::size_t apart = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    bool alone = true;
    for (std::size_t j = 0; j < points.size() && alone; ++j)
      alone = i == j || distance(points[i], points[j]) >= gap;
    apart += alone ? 1 : 0;
  }
  return static_cast<double>(apart) / static_cast<double>(points.size());
}

void expect_in_unit_box(const std::vector<Point3>& points) {
  for (const Point3& p : points) {
    for (float c : {p.x, p.y, p.z}) {
      EXPECT_GE(c, -1.0f);
      EXPECT_LE(c, 1.0f);
    }
  }
}

// Unit incidence rows as the entity graph builds them: three small groups that alone share their passages,
// a few hubs mentioned in a hundred passages each, and a long tail mentioned once or twice.
std::vector<Point3> hub_heavy_layout(std::size_t tail) {
  constexpr std::size_t kChunks = 900;
  std::vector<std::vector<std::size_t>> mentions;
  for (std::size_t group = 0; group < 3; ++group) {
    for (std::size_t member = 0; member < 8; ++member) mentions.push_back({group});
  }
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::size_t> chunk(3, kChunks - 1);
  for (std::size_t hub = 0; hub < 4; ++hub) {
    std::vector<std::size_t> many;
    for (int k = 0; k < 100; ++k) many.push_back(chunk(rng));
    mentions.push_back(many);
  }
  for (std::size_t i = 0; i < tail; ++i) {
    mentions.push_back(i % 3 == 0 ? std::vector<std::size_t>{chunk(rng), chunk(rng)}
                                  : std::vector{chunk(rng)});
  }
  std::vector<float> rows(mentions.size() * kChunks, 0.0f);
  for (std::size_t i = 0; i < mentions.size(); ++i) {
    for (std::size_t c : mentions[i]) rows[i * kChunks + c] = 1.0f;
    unit_normalize(std::span<float>(rows.data() + i * kChunks, kChunks));
  }
  return layout_3d(rows, mentions.size(), kChunks);
}

TEST(KgLayoutSpreadTest, HubHeavyLayoutSetsMostNodesApart) {
  std::vector<Point3> points = hub_heavy_layout(600);
  // The plain layout piles the tail onto a few spots.
  EXPECT_LT(share_apart(points, 0.02f), 0.1);
  spread_crowded_layout(points);
  EXPECT_GT(share_apart(points, 0.02f), 0.9);
  expect_in_unit_box(points);
  // The groups the axes did find stay apart from the crowd: a group member is nearer its own group.
  EXPECT_LT(distance(points[0], points[7]), distance(points[0], points[8 * 3 + 4 + 10]));
}

TEST(KgLayoutSpreadTest, FarOutNodesNoLongerSqueezeTheRest) {
  // Four hundred nodes within 0.2 of each other, and three far out that set the box.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> near(-0.1f, 0.1f);
  std::vector<Point3> points;
  for (int i = 0; i < 400; ++i) points.push_back({0.1f + near(rng), near(rng), near(rng)});
  points.push_back({-1.0f, 0.0f, 0.0f});
  points.push_back({1.0f, 0.2f, 0.0f});
  points.push_back({0.0f, -0.9f, 0.3f});
  spread_crowded_layout(points);
  expect_in_unit_box(points);
  float lo = 1.0f, hi = -1.0f;
  for (std::size_t i = 0; i < 400; ++i) {
    lo = std::min(lo, points[i].x);
    hi = std::max(hi, points[i].x);
  }
  EXPECT_GT(hi - lo, 1.0f);  // was 0.2
  EXPECT_GT(share_apart(points, 0.02f), 0.9);
  // The far ones stay outermost, on their sides.
  EXPECT_LT(points[400].x, lo);
  EXPECT_GT(points[401].x, hi);
  EXPECT_LT(points[402].y, points[0].y);
}

TEST(KgLayoutSpreadTest, ReadableLayoutIsKeptBitForBit) {
  std::vector<Point3> grid;
  for (int x = -5; x <= 5; ++x) {
    for (int y = -2; y <= 2; ++y) grid.push_back({x * 0.2f, y * 0.2f, (x + y) % 3 * 0.1f});
  }
  std::vector<Point3> spread = grid;
  spread_crowded_layout(spread);
  for (std::size_t i = 0; i < grid.size(); ++i) {
    EXPECT_EQ(spread[i].x, grid[i].x);
    EXPECT_EQ(spread[i].y, grid[i].y);
    EXPECT_EQ(spread[i].z, grid[i].z);
  }
}

TEST(KgLayoutSpreadTest, CoincidingNodesGoApartAroundTheirSpot) {
  struct Case {
    std::string_view name;
    std::vector<Point3> points;
  };
  const Case cases[] = {
      {"a pair", {{1, 0, 0}, {1, 0, 0}, {-1, 0, 0}}},
      {"all on the origin", std::vector<Point3>(5)},
      {"near ties", {{0.5f, 0.5f, 0}, {0.5001f, 0.5f, 0}, {0.5f, 0.5002f, 0}, {-1, -1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Point3> points = c.points;
    spread_crowded_layout(points);
    expect_in_unit_box(points);
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_LT(distance(points[i], c.points[i]), 0.2f);
      for (std::size_t j = 0; j < i; ++j) EXPECT_GT(distance(points[i], points[j]), 0.02f);
    }
  }
}

// A big crowd in a corner of the box (where the axes put the passages they did not separate) keeps its
// ball's size by moving inwards; the nodes elsewhere keep their places instead of shrinking round it.
TEST(KgLayoutSpreadTest, CrowdAtTheEdgeMovesInwardsInsteadOfShrinkingTheRest) {
  std::vector<Point3> points(100, Point3{-1, -1, -1});
  const std::vector<Point3> others{{1, 1, 1}, {1, -1, 0.5f}, {-1, 1, -0.5f}, {0.5f, 0, 1}};
  points.insert(points.end(), others.begin(), others.end());
  spread_crowded_layout(points);
  expect_in_unit_box(points);
  for (std::size_t k = 0; k < others.size(); ++k) {
    const Point3& p = points[100 + k];
    EXPECT_EQ(std::tie(p.x, p.y, p.z), std::tie(others[k].x, others[k].y, others[k].z));
  }
  const std::vector<Point3> crowd(points.begin(), points.begin() + 100);
  EXPECT_GT(share_apart(crowd, 0.05f), 0.9);
}

TEST(KgLayoutSpreadTest, SameInputSameBits) {
  std::vector<Point3> a = hub_heavy_layout(200);
  std::vector<Point3> b = a;
  spread_crowded_layout(a);
  spread_crowded_layout(b);
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(std::tie(a[i].x, a[i].y, a[i].z), std::tie(b[i].x, b[i].y, b[i].z));
  }
  std::vector<Point3> none;
  spread_crowded_layout(none);
  std::vector<Point3> one{{0.3f, 0.2f, 0.1f}};
  spread_crowded_layout(one);
  EXPECT_EQ(one[0].x, 0.3f);
}

}  // namespace
}  // namespace tovik
