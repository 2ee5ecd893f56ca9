// Binding one PDFium library file by its function names. Built into the PDF text helper only: the
// program never loads PDFium itself.
#pragma once

#include <expected>
#include <string>

#include "indexer/pdfium_api.hpp"

namespace tovik {

// Opens `file` (a path, or a bare name for the system's search) and binds the functions PDF parsing
// uses; the failure text says what went wrong (the loader's reason, or the first function missing). A
// library that binds stays loaded for the life of the process. Thread-safe.
std::expected<PdfiumApi, std::string> bind_pdfium_library(const std::string& file);

}  // namespace tovik
