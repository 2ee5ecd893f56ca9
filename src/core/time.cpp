/*
 * Reads the system clock, which can jump backwards when adjusted.
 */
#include "core/time.hpp"

#include <chrono>

namespace tovik {

std::int64_t now_unix_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tovik
