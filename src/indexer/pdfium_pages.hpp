// The pages of one document read through a bound PDFium, from an open descriptor. Runs inside the PDF
// text helper, which is where PDFium reads documents.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "indexer/pdfium_api.hpp"

namespace tovik {

struct PdfiumPageSink {
  std::function<void(int page, std::string text)> page;  // page from 1; UTF-8, not yet normalized
  std::function<void(int page)> skipped;                 // the page's text could not be loaded
};

// Opens the document of `size` bytes on `fd` (read with pread, so the descriptor's offset is untouched)
// and delivers each page in order; a page that cannot be loaded ends the walk, the pages before it
// delivered. Text that is not valid UTF-16 counts as empty. Returns PDFium's reason when the document
// does not open, nothing otherwise.
std::optional<std::string> read_pdfium_pages(const PdfiumApi& api, int fd, std::uint64_t size,
                                             const PdfiumPageSink& sink);

}  // namespace tovik
