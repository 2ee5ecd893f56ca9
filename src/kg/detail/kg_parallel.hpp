// Splits an index range over a few threads that are started and joined inside the call, for the graph
// kernels whose pieces are independent (rows of a product, columns of a sum).
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace tovik::kg_detail {

// Threads used when the work is large enough to pay for starting them.
inline std::size_t worker_count() {
  const unsigned hw = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(hw == 0 ? 1 : hw, 1, 16);
}

// Calls fn(begin, end) on disjoint ranges covering [0, count). Runs on the calling thread alone when
// `work` (a rough count of operations) is small. fn must not throw.
template <typename Fn>
void parallel_ranges(std::size_t count, std::size_t work, Fn&& fn) {
  constexpr std::size_t kWorkPerThread = 1u << 20;
  const std::size_t threads =
      std::min({worker_count(), count, std::max<std::size_t>(1, work / kWorkPerThread)});
  if (threads <= 1) {
    fn(std::size_t{0}, count);
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  const std::size_t step = (count + threads - 1) / threads;
  for (std::size_t t = 1; t < threads; ++t) {
    const std::size_t begin = std::min(count, t * step);
    const std::size_t end = std::min(count, begin + step);
    if (begin < end) pool.emplace_back([&fn, begin, end] { fn(begin, end); });
  }
  fn(std::size_t{0}, std::min(count, step));
  for (std::thread& th : pool) th.join();
}

}  // namespace tovik::kg_detail
