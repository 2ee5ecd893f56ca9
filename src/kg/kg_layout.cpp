// Power iteration on the centred rows. Reproducibility comes first: every sum runs in index order in
// 32-bit floats, so work is only spread where sums are independent (one row's dot product, one column's
// sum over rows), never by splitting a sum.
#include "kg/kg_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "kg/detail/kg_parallel.hpp"

namespace tovik {
namespace {

// Caps the work when two axes have nearly equal variance, a case in which power iteration settles
// slowly.
constexpr int kMaxIterations = 80;
// Relative change of the eigenvalue estimate below which the axis counts as settled.
constexpr float kTolerance = 1e-4f;
constexpr float kTinyLambda = 1e-9f;
// Lower bound for the divisor when scaling, so that identical rows give 0 / 1e-6 = 0 rather than 0
// / 0.
constexpr float kMinSpan = 1e-6f;
constexpr std::size_t kRowBlock = 4;

// out[i] = Σ_j c[i][j]·v[j] in j order, for rows [begin, end). Four rows advance together so that their
// independent sums overlap in the pipeline; each sum keeps its own order.
void row_dots(const float* c, std::size_t d, const float* v, float* out, std::size_t begin, std::size_t end) {
  std::size_t i = begin;
  // For the range [0, 10) this handles rows 0 to 3 and 4 to 7, and the loop below takes rows 8 and
  // 9. Both loops add in the same j order, so where a range is cut does not change the order of
  // any row's sum.
  for (; i + kRowBlock <= end; i += kRowBlock) {
    const float* r0 = c + i * d;
    const float* r1 = r0 + d;
    const float* r2 = r1 + d;
    const float* r3 = r2 + d;
    float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    for (std::size_t j = 0; j < d; ++j) {
      const float vj = v[j];
      a0 += r0[j] * vj;
      a1 += r1[j] * vj;
      a2 += r2[j] * vj;
      a3 += r3[j] * vj;
    }
    out[i] = a0;
    out[i + 1] = a1;
    out[i + 2] = a2;
    out[i + 3] = a3;
  }
  for (; i < end; ++i) {
    const float* r = c + i * d;
    float a = 0.0f;
    for (std::size_t j = 0; j < d; ++j) a += r[j] * v[j];
    out[i] = a;
  }
}

// w[j] = Σ_i c[i][j]·u[i] in row order, for columns [begin, end).
void column_sums(const float* c, std::size_t n, std::size_t d, const float* u, float* w, std::size_t begin,
                 std::size_t end) {
  // Clears just this range, because other ranges of the same `w` may be filled at the same time by
  // other calls.
  std::fill(w + begin, w + end, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    const float* r = c + i * d;
    const float ui = u[i];
    for (std::size_t j = begin; j < end; ++j) w[j] += r[j] * ui;
  }
}

// Picks the column with the largest sum of squares, a start that is likely to have a share in the
// main axis. The work is split by columns, so each sum is built by one call in row order. The
// strict comparison keeps the lowest index on a tie, and starting from -1 makes an all-zero matrix
// give column 0.
std::size_t start_column(const float* c, std::size_t n, std::size_t d) {
  std::vector<float> sums(d, 0.0f);
  kg_detail::parallel_ranges(d, n * d, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = 0; i < n; ++i) {
      const float* r = c + i * d;
      for (std::size_t j = begin; j < end; ++j) sums[j] += r[j] * r[j];
    }
  });
  float best = -1.0f;
  std::size_t column = 0;
  for (std::size_t j = 0; j < d; ++j) {
    if (sums[j] > best) {
      best = sums[j];
      column = j;
    }
  }
  return column;
}

// The axis of largest remaining variance, by power iteration from the start column.
std::vector<float> principal_axis(const float* c, std::size_t n, std::size_t d) {
  std::vector<float> v(d, 0.0f);
  v[start_column(c, n, d)] = 1.0f;
  std::vector<float> u(n);
  std::vector<float> w(d);
  const std::size_t work = n * d;
  float lambda_prev = 0.0f;
  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    // One step replaces v by CᵀC·v: first u = C·v, then w = Cᵀ·u. The second call needs the whole
    // of `u`, so the two cannot be merged into one parallel pass.
    kg_detail::parallel_ranges(
        n, work, [&](std::size_t b, std::size_t e) { row_dots(c, d, v.data(), u.data(), b, e); });
    kg_detail::parallel_ranges(
        d, work, [&](std::size_t b, std::size_t e) { column_sums(c, n, d, u.data(), w.data(), b, e); });
    float sum_sq = 0.0f;
    for (float x : w) sum_sq += x * x;
    // No variance is left along v, so dividing would give NaN. The current unit vector is kept,
    // and projecting on it gives coordinates of about 0.
    if (sum_sq == 0.0f) break;
    // Since v has unit length, the length of w estimates the eigenvalue.
    const float lambda = std::sqrt(sum_sq);
    for (std::size_t j = 0; j < d; ++j) v[j] = w[j] / lambda;
    // Going from 2.0 to 2.0001 is a relative change of 0.00005, under the tolerance, so the loop
    // stops. The floor on the divisor keeps the ratio usable for tiny values.
    if (std::fabs(lambda - lambda_prev) / std::max(lambda, kTinyLambda) < kTolerance) break;
    lambda_prev = lambda;
  }
  return v;
}

}  // namespace

void unit_normalize(std::span<float> vector) {
  float sum_sq = 0.0f;
  for (float x : vector) sum_sq += x * x;
  if (sum_sq == 0.0f) return;
  const float length = std::sqrt(sum_sq);
  for (float& x : vector) x /= length;
}

std::vector<Point3> layout_3d(std::span<const float> rows, std::size_t n, std::size_t d) {
  if (n == 0) return {};
  if (n == 1 || d == 0) return std::vector<Point3>(n);
  const float count = static_cast<float>(n);
  std::vector<float> mean(d, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    const float* r = rows.data() + i * d;
    for (std::size_t j = 0; j < d; ++j) mean[j] += r[j];
  }
  for (float& m : mean) m /= count;
  // A separate copy, because the loop below takes each found axis out of the rows while the
  // caller's data must stay unchanged.
  std::vector<float> centred(n * d);
  for (std::size_t i = 0; i < n; ++i) {
    const float* r = rows.data() + i * d;
    float* out = centred.data() + i * d;
    for (std::size_t j = 0; j < d; ++j) out[j] = r[j] - mean[j];
  }

  std::vector<float> coords[3];
  const float* c = centred.data();
  // Each pass finds one axis, stores every row's projection on it, then subtracts that projection
  // from the rows so that the next pass finds the largest variance that remains. The projections
  // must be finished before the subtraction, which reads them from `coord`; `c` points at the same
  // buffer and so sees the reduced rows.
  for (auto& coord : coords) {
    const std::vector<float> v = principal_axis(c, n, d);
    coord.assign(n, 0.0f);
    kg_detail::parallel_ranges(
        n, n * d, [&](std::size_t b, std::size_t e) { row_dots(c, d, v.data(), coord.data(), b, e); });
    kg_detail::parallel_ranges(n, n * d, [&](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i) {
        float* r = centred.data() + i * d;
        const float p = coord[i];
        for (std::size_t j = 0; j < d; ++j) r[j] -= v[j] * p;
      }
    });
  }

  float span = 0.0f;
  float mid[3];
  for (int a = 0; a < 3; ++a) {
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    for (float x : coords[a]) {
      if (x < lo) lo = x;
      if (x > hi) hi = x;
    }
    mid[a] = (hi + lo) * 0.5f;
    // One span, the widest of the three, serves all axes, so the proportions between them survive.
    // With x from -3 to 1 and y from 0 to 2, the span is 4: x maps to [-1, 1] and y to [-0.5,
    // 0.5].
    span = std::max(span, std::max(hi - lo, kMinSpan));
  }
  std::vector<Point3> points(n);
  for (std::size_t i = 0; i < n; ++i) {
    points[i].x = (coords[0][i] - mid[0]) / span * 2.0f;
    points[i].y = (coords[1][i] - mid[1]) / span * 2.0f;
    points[i].z = (coords[2][i] - mid[2]) / span * 2.0f;
  }
  return points;
}

std::vector<std::uint32_t> assign_clusters(const std::vector<std::string>& keys) {
  std::unordered_map<std::string, std::uint32_t> numbers;
  std::vector<std::uint32_t> out;
  out.reserve(keys.size());
  for (const std::string& key : keys) {
    // The size is read before the insertion and so gives the next free number; a known key keeps
    // its old one. Keys b, a, b give 0, 1, 0.
    auto [it, inserted] = numbers.try_emplace(key, static_cast<std::uint32_t>(numbers.size()));
    out.push_back(it->second);
  }
  return out;
}

}  // namespace tovik
