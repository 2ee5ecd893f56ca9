// libFuzzer target: the chunker on arbitrary text and parameters; every chunk stays within the size and
// indexes run from 0 without gaps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text.hpp"
#include "indexer/chunker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint64_t chunk_size = 200 + (std::uint64_t{data[0]} << 2);
  const std::uint8_t pct = data[1];
  const std::string text =
      tovik::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
  const auto params = tovik::derive_chunk_params(chunk_size, pct);
  const auto drafts = tovik::chunk_sections({{text, 1}, {text, 2}}, chunk_size, pct);
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    if (drafts[i].chunk_index != static_cast<std::int64_t>(i)) std::abort();
    if (tovik::char_count(drafts[i].text) > params.size) std::abort();
  }
  return 0;
}
