// PDF text page by page: PDFium first, the poppler fallback when PDFium is missing or cannot open the
// document. One section per page that has text.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "indexer/parsed_section.hpp"

namespace tovik {

struct PdfiumFailure {
  enum class Kind { init, load };
  Kind kind = Kind::init;
  std::string text;  // the not-found text (init) or the library's description of the failure (load)
};

// The sections read through PDFium (possibly none), or why PDFium could not be used.
std::expected<std::vector<ParsedSection>, PdfiumFailure> extract_pdf_pdfium(
    const std::filesystem::path& path);

// The sections of a PDF, or parse_error naming the file.
Result<std::vector<ParsedSection>> parse_pdf(const std::filesystem::path& path);

}  // namespace tovik
