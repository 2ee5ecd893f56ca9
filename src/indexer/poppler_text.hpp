// The fallback PDF text extractor (poppler), used when PDFium is missing or cannot open a document.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovik {

// The extractor's short name, used in log lines and error texts.
inline constexpr std::string_view kPdfFallbackLabel = "poppler";

struct PdfFallbackFailure {
  bool abnormal = false;  // an exception escaped the extractor, rather than a reported error
  std::string message;
};

// The whole document's text, each page's text followed by a form feed (U+000C), or the failure.
// poppler itself lives in the PDF text module, loaded on the first call; when the module cannot be
// loaded, every call reports that as its error. Never throws. Thread-safe: documents are independent.
std::expected<std::string, PdfFallbackFailure> poppler_extract_text(const std::filesystem::path& path);

}  // namespace tovik
