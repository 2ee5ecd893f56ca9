// libFuzzer target: PDF bytes through the PDF text helper's reader (poppler, every page's text) and the
// normalization each page gets in the program. The program runs this reader in a helper process that it
// kills after 30 s on one page; run the target with -timeout=30 so that a page that slow is reported.
#include <cstddef>
#include <cstdint>
#include <string>

#include "indexer/normalize.hpp"
#include "indexer/poppler_pages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    (void)tovik::read_poppler_pages(
        reinterpret_cast<const char*>(data), size,
        [](int, std::string text) { (void)tovik::normalize_text(text); }, [](const std::string&) {});
  } catch (...) {
    // The helper reports what poppler throws as that document's failure; not a finding here.
  }
  return 0;
}
