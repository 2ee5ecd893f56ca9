// libFuzzer target: arbitrary bytes through normalize_text; the result must be valid UTF-8 and stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text.hpp"
#include "indexer/normalize.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string once = tovik::normalize_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!tovik::is_valid_utf8(once) || tovik::normalize_text(once) != once) std::abort();
  return 0;
}
