// Overwriting buffers that held a secret (an API key) before their memory is released.
#pragma once

#include <string>

namespace tovik {

// Zeroes every byte the string owns (its capacity, not only its size) and leaves it empty. The zeroing
// cannot be optimised away.
void secure_wipe(std::string& secret);

// Wipes the string it watches when the scope ends. Not thread-safe; one owner.
class WipeOnExit {
 public:
  // `secret` must outlive this object.
  explicit WipeOnExit(std::string& secret) : secret_(secret) {}
  ~WipeOnExit() { secure_wipe(secret_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string& secret_;
};

}  // namespace tovik
