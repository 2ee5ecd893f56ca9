// Zeroing secret buffers with explicit_bzero, which the compiler may not drop as a dead store.
#include "core/secure_wipe.hpp"

#include <string.h>

namespace tovik {

void secure_wipe(std::string& secret) {
  // Bytes past size() may still hold an earlier, longer value; the terminator slot is included.
  secret.resize(secret.capacity());
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace tovik
