// The spreading runs on the finished layout, so the principal-axis placement itself stays as it is for
// every graph; only spots that hold many nodes, and the scale that far-out nodes force, are changed.
#include "kg/kg_layout_spread.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numbers>

namespace tovik {
namespace {

// A drawn sphere's radius in the view: nodes in one cell of this size cover each other.
constexpr float kCrowdCell = 0.04f;
// Whether the box is squeezed is judged on the cells of drawn-sphere size that hold nodes, so that the
// rounding differences of a pile of nodes count once and are never blown up; with fewer cells than this
// there is no core to speak of.
constexpr std::size_t kMinCellsToJudge = 10;
// Share of the occupied cells that must fit a small part of the box for it to count as squeezed.
constexpr float kCoreShare = 0.9f;
// The core is squeezed when its half-width is under this share of the box's half-width.
constexpr float kSqueezed = 0.25f;
// Where the core's edge lands after rescaling; positions beyond it are eased into the rest of [-1, 1].
constexpr float kCoreEdge = 0.8f;
// A crowd of m nodes goes on a ball of this × ∛m: neighbours end up about two sphere diameters apart,
// so that most stay apart on screen too, where the ball is seen flattened.
constexpr float kPackRadius = 0.1f;

using CellKey = std::array<std::int64_t, 3>;

CellKey cell_of(const Point3& p, float size) {
  return {static_cast<std::int64_t>(std::floor(p.x / size)),
          static_cast<std::int64_t>(std::floor(p.y / size)),
          static_cast<std::int64_t>(std::floor(p.z / size))};
}

// Node indices ordered by the cell they fall in, then by node order.
std::vector<std::size_t> by_cell(const std::vector<Point3>& points, const std::vector<CellKey>& keys) {
  std::vector<std::size_t> order(points.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::sort(
      order, [&](std::size_t a, std::size_t b) { return keys[a] != keys[b] ? keys[a] < keys[b] : a < b; });
  return order;
}

float& coordinate(Point3& p, int axis) {
  return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

// The value below which `share` of `values` lie (the list is reordered).
float quantile(std::vector<float>& values, float share) {
  const auto at = static_cast<std::size_t>(share * static_cast<float>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

// Eases a coordinate past the core's edge into the remaining room before 1, keeping its order.
float ease_outside_core(float u) {
  const float magnitude = std::fabs(u);
  if (magnitude <= kCoreEdge) return u;
  const float room = 1.0f - kCoreEdge;
  return std::copysign(kCoreEdge + room * std::tanh((magnitude - kCoreEdge) / room), u);
}

void unsqueeze(std::vector<Point3>& points) {
  std::vector<CellKey> keys(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) keys[i] = cell_of(points[i], kCrowdCell);
  std::vector<Point3> distinct;
  const std::vector<std::size_t> order = by_cell(points, keys);
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k == 0 || keys[order[k]] != keys[order[k - 1]]) distinct.push_back(points[order[k]]);
  }
  if (distinct.size() < kMinCellsToJudge) return;

  std::array<float, 3> centre{};
  float core = 0.0f;
  float half_box = 0.0f;
  std::vector<float> values(distinct.size());
  for (int axis = 0; axis < 3; ++axis) {
    for (std::size_t k = 0; k < distinct.size(); ++k) values[k] = coordinate(distinct[k], axis);
    const auto [lo, hi] = std::ranges::minmax(values);
    half_box = std::max(half_box, (hi - lo) * 0.5f);
    centre[axis] = quantile(values, 0.5f);
    for (std::size_t k = 0; k < distinct.size(); ++k) {
      values[k] = std::fabs(coordinate(distinct[k], axis) - centre[axis]);
    }
    core = std::max(core, quantile(values, kCoreShare));
  }
  if (core <= 0.0f || core >= kSqueezed * half_box) return;
  for (Point3& p : points) {
    for (int axis = 0; axis < 3; ++axis) {
      float& c = coordinate(p, axis);
      c = ease_outside_core((c - centre[axis]) / core * kCoreEdge);
    }
  }
}

// Direction number k of a crowd, from two low-discrepancy sequences (so that neither the height nor the
// turn repeats along the crowd), uniform over the sphere.
Point3 crowd_direction(std::size_t k) {
  constexpr double kStepZ = 0.7548776662466927;     // 1 / plastic number
  constexpr double kStepTurn = 0.5698402909980532;  // 1 / plastic number²
  const double index = static_cast<double>(k) + 0.5;
  const double z = 1.0 - 2.0 * (index * kStepZ - std::floor(index * kStepZ));
  const double turn = 2.0 * std::numbers::pi * (index * kStepTurn - std::floor(index * kStepTurn));
  const double ring = std::sqrt(std::max(0.0, 1.0 - z * z));
  return {static_cast<float>(ring * std::cos(turn)), static_cast<float>(ring * std::sin(turn)),
          static_cast<float>(z)};
}

// Sets `members` (node indices in node order) apart on a ball round their mean.
void spread_on_ball(std::vector<Point3>& points, const std::vector<std::size_t>& members) {
  Point3 centre;
  for (std::size_t i : members) {
    centre.x += points[i].x;
    centre.y += points[i].y;
    centre.z += points[i].z;
  }
  const float count = static_cast<float>(members.size());
  centre = {centre.x / count, centre.y / count, centre.z / count};
  // A crowd at the edge of the box moves inwards until its ball fits, rather than the whole layout
  // shrinking round it (which would pack every other crowd tighter).
  const float ball = std::min(kPackRadius * std::cbrt(count), 1.0f);
  for (int axis = 0; axis < 3; ++axis) {
    float& c = coordinate(centre, axis);
    c = std::clamp(c, -1.0f + ball, 1.0f - ball);
  }
  for (std::size_t k = 0; k < members.size(); ++k) {
    // Equal volume per node: the radius grows with the cube root of the rank, so the first (most
    // mentioned) nodes sit in the middle.
    const float r = ball * std::cbrt((static_cast<float>(k) + 0.5f) / count);
    const Point3 d = crowd_direction(k);
    points[members[k]] = {centre.x + r * d.x, centre.y + r * d.y, centre.z + r * d.z};
  }
}

// A root of the union-find forest over cells, halving paths on the way.
std::size_t root_of(std::vector<std::size_t>& parent, std::size_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// Cells of drawn-sphere size that hold two nodes or more are crowded; touching crowded cells (a pile whose
// rounding differences straddle a cell border) form one crowd, set apart on one ball.
void set_crowds_apart(std::vector<Point3>& points) {
  std::vector<CellKey> keys(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) keys[i] = cell_of(points[i], kCrowdCell);
  const std::vector<std::size_t> order = by_cell(points, keys);
  struct Cell {
    std::size_t begin = 0;  // into `order`
    std::size_t end = 0;
  };
  std::vector<Cell> cells;
  std::map<CellKey, std::size_t> crowded;  // cell key to its index in `cells`
  for (std::size_t begin = 0; begin < order.size();) {
    std::size_t end = begin + 1;
    while (end < order.size() && keys[order[end]] == keys[order[begin]]) ++end;
    if (end - begin > 1) {
      crowded.emplace(keys[order[begin]], cells.size());
      cells.push_back({begin, end});
    }
    begin = end;
  }
  std::vector<std::size_t> parent(cells.size());
  for (std::size_t c = 0; c < cells.size(); ++c) parent[c] = c;
  for (const auto& [key, c] : crowded) {
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        for (std::int64_t dz = -1; dz <= 1; ++dz) {
          const auto next = crowded.find({key[0] + dx, key[1] + dy, key[2] + dz});
          if (next != crowded.end()) parent[root_of(parent, next->second)] = root_of(parent, c);
        }
      }
    }
  }
  std::map<std::size_t, std::vector<std::size_t>> crowds;  // root cell to member nodes
  for (std::size_t c = 0; c < cells.size(); ++c) {
    std::vector<std::size_t>& members = crowds[root_of(parent, c)];
    for (std::size_t k = cells[c].begin; k < cells[c].end; ++k) members.push_back(order[k]);
  }
  for (auto& [root, members] : crowds) {
    std::ranges::sort(members);
    spread_on_ball(points, members);
  }
}

void fit_unit_box(std::vector<Point3>& points) {
  float widest = 0.0f;
  for (const Point3& p : points) widest = std::max({widest, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  if (widest <= 1.0f) return;
  for (Point3& p : points) p = {p.x / widest, p.y / widest, p.z / widest};
}

}  // namespace

void spread_crowded_layout(std::vector<Point3>& points) {
  if (points.size() < 2) return;
  unsqueeze(points);
  set_crowds_apart(points);
  fit_unit_box(points);
}

}  // namespace tovik
