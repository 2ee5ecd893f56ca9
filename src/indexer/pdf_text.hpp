// PDF text page by page: PDFium first when the library is found, the poppler fallback when PDFium is
// missing or cannot open the document. Both read in the PDF text helper (pdf_text_helper), never in the
// program. One section per page that has text.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "indexer/document_file.hpp"
#include "indexer/parse_limits.hpp"
#include "indexer/parsed_section.hpp"

namespace tovik {

// The fallback extractor's short name, used in log lines and error texts.
inline constexpr std::string_view kPdfFallbackLabel = "poppler";

// The sections of the PDF open as `file` (named `path` in errors), or parse_error naming the file
// (also for a limit of `options` passed), or cancelled.
Result<std::vector<ParsedSection>> parse_pdf(const DocumentFile& file, const std::filesystem::path& path,
                                             const ParseOptions& options);

}  // namespace tovik
