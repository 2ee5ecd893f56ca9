// Writes small valid PDFs for tests and benchmarks that need a real multi-page document: the indexer reads
// their text, pdf.js draws their pages. A size can be asked for, to try large byte values end to end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tovik {

// One US Letter page of Helvetica text per entry of `pages` (ASCII lines; the first is drawn as a heading).
// With `total_size` above the size of the text pages alone, a last page holding a grey picture of
// incompressible pixels is added so that the file is exactly `total_size` bytes long.
std::string make_text_pdf(const std::vector<std::vector<std::string>>& pages, std::size_t total_size = 0);

}  // namespace tovik
