// The pages of a PDF held in memory, read with poppler-cpp: the PDF text helper's reader (and the PDF
// fuzz target's). Only the helper and the fuzz target are linked with poppler.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tovik {

enum class PopplerRead { done, cannot_open, locked };

// Reads the `size` bytes at `data` (which must stay valid until the call returns) and delivers every
// page in order, from 1, as UTF-8 without form feeds (empty for a page poppler cannot create). poppler's
// complaints about a damaged file go to `diagnostic`, which must not throw. May throw what poppler
// throws (an allocation failure on a hostile file). Not thread-safe: the diagnostics hook is
// process-wide.
PopplerRead read_poppler_pages(const char* data, std::size_t size,
                               const std::function<void(int page, std::string text)>& page,
                               void (*diagnostic)(const std::string& message));

}  // namespace tovik
