// Ordering of scored candidates: the bounded best-first list of the vector scan and reciprocal rank
// fusion. Scores compare with plain `>`, so a NaN score ranks neither before nor after anything; the
// sorting here is written by hand (insertion and merge) because such a comparator is not a strict weak
// order and must never reach std::sort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "workspace/index_db.hpp"

namespace tovik {

template <typename T>
struct Scored {
  float score = 0.0f;
  T value{};
};

// The `limit` best candidates offered so far, best first. Among equal scores the one offered first stays
// first, and a candidate that only equals the lowest kept score does not enter a full list. Storage for
// limit + 1 entries is taken once. Not thread-safe; one owner.
template <typename T>
class TopList {
 public:
  explicit TopList(std::size_t limit) : limit_(limit) { entries_.reserve(limit + 1); }

  // Whether offer(score, ...) would keep the candidate; lets a caller skip building it.
  bool would_take(float score) const {
    if (entries_.size() < limit_) return true;
    return !entries_.empty() && score > entries_.back().score;
  }

  void offer(float score, T value) {
    if (entries_.size() < limit_) {
      entries_.push_back(Scored<T>{score, std::move(value)});
    } else if (!entries_.empty() && score > entries_.back().score) {
      entries_.back() = Scored<T>{score, std::move(value)};
    } else {
      return;
    }
    // Everything but the last entry is in order: move it up past strictly lower scores only.
    for (std::size_t i = entries_.size() - 1; i > 0 && entries_[i].score > entries_[i - 1].score; --i) {
      std::swap(entries_[i], entries_[i - 1]);
    }
  }

  const std::vector<Scored<T>>& entries() const { return entries_; }
  std::vector<Scored<T>> take() && { return std::move(entries_); }

 private:
  std::size_t limit_;
  std::vector<Scored<T>> entries_;
};

// Stable sort by descending score using only `>` on scores (a merge sort: safe with any comparator).
template <typename T>
void stable_sort_by_score_desc(std::vector<Scored<T>>& items) {
  const std::size_t n = items.size();
  if (n < 2) return;
  std::vector<Scored<T>> buffer(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n);
      const std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t a = lo, b = mid, out = lo;
      // Take from the right run only when strictly better, which keeps equal scores in input order.
      while (a < mid && b < hi)
        buffer[out++] = std::move(items[b].score > items[a].score ? items[b++] : items[a++]);
      while (a < mid) buffer[out++] = std::move(items[a++]);
      while (b < hi) buffer[out++] = std::move(items[b++]);
    }
    items.swap(buffer);
  }
}

// Reciprocal rank fusion of two best-first lists: each entry adds 1 / (rank + rrf_k) to its chunk's
// score (32-bit floats, ranks from 1 in each list); a chunk found by both keeps the record of the vector
// list. Returns the best `top_k`, best first, each with its fused score. Equal fused scores keep the order
// in which the chunks were first met (the vector list, then the keyword-only chunks).
std::vector<RetrievedChunk> fuse_reciprocal_rank(std::vector<RetrievedChunk> vector_hits,
                                                 std::vector<RetrievedChunk> keyword_hits, std::size_t top_k,
                                                 std::uint64_t rrf_k);

}  // namespace tovik
