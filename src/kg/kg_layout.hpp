// The layout shared by both graph views: rows scaled to unit length, placed along their three principal
// axes (power iteration, 32-bit floats, every sum in index order) in [-1, 1], and dense cluster numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tovik {

struct Point3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// Divides by the Euclidean length; a vector whose sum of squares is exactly 0 is left as it is.
void unit_normalize(std::span<float> vector);

// One point per row for `n` rows of `d` floats stored one after another (row-major). The rows are not
// changed. n = 0 gives no points, n = 1 the origin. The result does not depend on the thread count.
std::vector<Point3> layout_3d(std::span<const float> rows, std::size_t n, std::size_t d);

// Cluster numbers from 0 in order of first appearance; keys compare byte for byte.
std::vector<std::uint32_t> assign_clusters(const std::vector<std::string>& keys);

}  // namespace tovik
