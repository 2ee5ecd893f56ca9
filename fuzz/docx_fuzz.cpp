// libFuzzer target: DOCX package bytes through docx_to_text (libzip + pugixml), with a small part cap.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "indexer/docx_text.hpp"
#include "indexer/normalize.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text =
      tovik::docx_to_text(std::string_view(reinterpret_cast<const char*>(data), size), std::size_t{4} << 20);
  if (text) (void)tovik::normalize_text(*text);
  return 0;
}
