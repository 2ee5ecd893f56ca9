// The nearest-neighbour edges of the passage graph: the fast search used by the command and the plain
// in-order loop it must match bit for bit (kept for the tests and the benchmark).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tovik::kg_detail {

// An undirected edge between node positions, source < target, weighted by the dot product of the rows.
struct NeighbourEdge {
  std::uint32_t source = 0;
  std::uint32_t target = 0;
  float weight = 0.0f;
  bool operator==(const NeighbourEdge&) const = default;
};

// Σ a[k]·b[k] for k from 0 to d − 1, in that order, in 32-bit floats.
float dot_in_order(const float* a, const float* b, std::size_t d);

// Every pair's dot product computed once, several rows at a time and spread over threads, each sum in
// index order: out[i·n + j] == dot_in_order(row i, row j) exactly. The diagonal is 0.
std::vector<float> pairwise_dots(std::span<const float> rows, std::size_t n, std::size_t d);

// For each node in order, its best k others at or above `min_similarity` (ties: the earlier node), then
// each pair once, in the order its first chooser lists it. A NaN similarity never makes an edge.
std::vector<NeighbourEdge> neighbour_edges(std::span<const float> rows, std::size_t n, std::size_t d,
                                           std::uint64_t k, float min_similarity);

// The same edges by the plain loop: every ordered pair's dot product on its own, one candidate list per
// node kept by insertion. Slow; for checking and timing only.
std::vector<NeighbourEdge> neighbour_edges_plain(std::span<const float> rows, std::size_t n, std::size_t d,
                                                 std::uint64_t k, float min_similarity);

}  // namespace tovik::kg_detail
