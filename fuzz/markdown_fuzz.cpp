// libFuzzer target: Markdown text through markdown_to_text and normalize_text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "indexer/markdown_text.hpp"
#include "indexer/normalize.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = tovik::markdown_to_text(std::string_view(reinterpret_cast<const char*>(data), size));
  // Arbitrary bytes may yield no text, which is a normal outcome here, so normalization runs only
  // on what the conversion returned.
  if (text) (void)tovik::normalize_text(*text);
  return 0;
}
