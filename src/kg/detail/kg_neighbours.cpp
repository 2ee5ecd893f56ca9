// The fast search computes each unordered pair once: a tile of eight rows is transposed so that one
// vector lane holds one row's running sum, and four rows are multiplied against the tile at a time.
// Lanes never mix, so every sum still adds its products in index order and matches dot_in_order bit for
// bit (the build never contracts a multiply into an add). Tiles are handed to threads one at a time.
#include "kg/detail/kg_neighbours.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <unordered_set>

#include "kg/detail/kg_parallel.hpp"

namespace tovik::kg_detail {
namespace {

constexpr std::size_t kLanes = 8;
constexpr std::size_t kRowsAtOnce = 4;
typedef float Lanes __attribute__((vector_size(kLanes * sizeof(float))));

struct Candidate {
  float similarity = 0.0f;
  std::uint32_t node = 0;
};

// Dot products of rows [i_begin, i_end) with the tile's eight rows; out[r * kLanes + l].
__attribute__((target_clones("avx2", "default"))) void tile_dots(const float* rows, std::size_t d,
                                                                 const float* tile, std::size_t i_begin,
                                                                 std::size_t i_end, float* out) {
  std::size_t i = i_begin;
  for (; i + kRowsAtOnce <= i_end; i += kRowsAtOnce) {
    const float* r0 = rows + i * d;
    const float* r1 = r0 + d;
    const float* r2 = r1 + d;
    const float* r3 = r2 + d;
    Lanes a0 = {}, a1 = {}, a2 = {}, a3 = {};
    for (std::size_t k = 0; k < d; ++k) {
      Lanes t;
      __builtin_memcpy(&t, tile + k * kLanes, sizeof(t));
      a0 += r0[k] * t;
      a1 += r1[k] * t;
      a2 += r2[k] * t;
      a3 += r3[k] * t;
    }
    __builtin_memcpy(out + (i - i_begin) * kLanes, &a0, sizeof(a0));
    __builtin_memcpy(out + (i - i_begin + 1) * kLanes, &a1, sizeof(a1));
    __builtin_memcpy(out + (i - i_begin + 2) * kLanes, &a2, sizeof(a2));
    __builtin_memcpy(out + (i - i_begin + 3) * kLanes, &a3, sizeof(a3));
  }
  for (; i < i_end; ++i) {
    const float* r = rows + i * d;
    Lanes a = {};
    for (std::size_t k = 0; k < d; ++k) {
      Lanes t;
      __builtin_memcpy(&t, tile + k * kLanes, sizeof(t));
      a += r[k] * t;
    }
    __builtin_memcpy(out + (i - i_begin) * kLanes, &a, sizeof(a));
  }
}

// Candidates above the threshold, best first, ties by node order, at most k: exactly the list that
// insertion in node order keeps (an entry is only displaced by a strictly greater similarity).
std::vector<Candidate> best_candidates(const float* similarities, std::size_t n, std::size_t self,
                                       std::size_t k, float min_similarity) {
  std::vector<Candidate> found;
  for (std::size_t j = 0; j < n; ++j) {
    const float s = similarities[j];
    if (j == self || std::isnan(s) || s < min_similarity) continue;
    found.push_back(Candidate{s, static_cast<std::uint32_t>(j)});
  }
  const auto better = [](const Candidate& a, const Candidate& b) {
    return a.similarity > b.similarity || (a.similarity == b.similarity && a.node < b.node);
  };
  if (found.size() > k) {
    std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(k), found.end(), better);
    found.resize(k);
  } else {
    std::sort(found.begin(), found.end(), better);
  }
  return found;
}

std::vector<NeighbourEdge> emit_edges(const std::vector<std::vector<Candidate>>& lists) {
  std::vector<NeighbourEdge> edges;
  std::unordered_set<std::uint64_t> seen;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    for (const Candidate& c : lists[i]) {
      const std::uint32_t lo = std::min<std::uint32_t>(static_cast<std::uint32_t>(i), c.node);
      const std::uint32_t hi = std::max<std::uint32_t>(static_cast<std::uint32_t>(i), c.node);
      if (!seen.insert((static_cast<std::uint64_t>(lo) << 32) | hi).second) continue;
      edges.push_back(NeighbourEdge{lo, hi, c.similarity});
    }
  }
  return edges;
}

}  // namespace

float dot_in_order(const float* a, const float* b, std::size_t d) {
  float sum = 0.0f;
  for (std::size_t k = 0; k < d; ++k) sum += a[k] * b[k];
  return sum;
}

std::vector<float> pairwise_dots(std::span<const float> rows, std::size_t n, std::size_t d) {
  std::vector<float> out(n * n, 0.0f);
  if (n < 2) return out;
  const std::size_t tiles = (n + kLanes - 1) / kLanes;
  std::atomic<std::size_t> next_tile{0};
  // Later tiles pair with more rows, so they are taken first to balance the threads' loads.
  const auto work = [&] {
    std::vector<float> tile(d * kLanes);
    std::vector<float> dots;
    for (;;) {
      const std::size_t taken = next_tile.fetch_add(1);
      if (taken >= tiles) return;
      const std::size_t t = tiles - 1 - taken;
      const std::size_t j0 = t * kLanes;
      const std::size_t width = std::min(kLanes, n - j0);
      // Lanes past the last row repeat it; their sums are never stored.
      for (std::size_t k = 0; k < d; ++k) {
        for (std::size_t l = 0; l < kLanes; ++l)
          tile[k * kLanes + l] = rows[(j0 + std::min(l, width - 1)) * d + k];
      }
      const std::size_t i_end = j0 + width;
      dots.resize(i_end * kLanes);
      tile_dots(rows.data(), d, tile.data(), 0, i_end, dots.data());
      for (std::size_t i = 0; i < i_end; ++i) {
        for (std::size_t l = 0; l < width; ++l) {
          const std::size_t j = j0 + l;
          if (i >= j) continue;
          const float s = dots[i * kLanes + l];
          out[i * n + j] = s;
          out[j * n + i] = s;
        }
      }
    }
  };
  const std::size_t threads = std::min(worker_count(), tiles);
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& th : pool) th.join();
  return out;
}

std::vector<NeighbourEdge> neighbour_edges(std::span<const float> rows, std::size_t n, std::size_t d,
                                           std::uint64_t k, float min_similarity) {
  if (n < 2) return {};
  const std::size_t keep =
      static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(k, 1), n - 1));
  const std::vector<float> dots = pairwise_dots(rows, n, d);
  std::vector<std::vector<Candidate>> lists(n);
  parallel_ranges(n, n * n, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      lists[i] = best_candidates(dots.data() + i * n, n, i, keep, min_similarity);
  });
  return emit_edges(lists);
}

std::vector<NeighbourEdge> neighbour_edges_plain(std::span<const float> rows, std::size_t n, std::size_t d,
                                                 std::uint64_t k, float min_similarity) {
  if (n < 2) return {};
  const std::size_t keep =
      static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(k, 1), n - 1));
  std::vector<std::vector<Candidate>> lists(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<Candidate>& list = lists[i];
    list.reserve(keep);
    for (std::size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const float s = dot_in_order(rows.data() + i * d, rows.data() + j * d, d);
      if (std::isnan(s) || s < min_similarity) continue;
      if (list.size() >= keep) {
        if (!(s > list.back().similarity)) continue;
        list.pop_back();
      }
      auto at = std::find_if(list.begin(), list.end(), [s](const Candidate& c) { return c.similarity < s; });
      list.insert(at, Candidate{s, static_cast<std::uint32_t>(j)});
    }
  }
  return emit_edges(lists);
}

}  // namespace tovik::kg_detail
