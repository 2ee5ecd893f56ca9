// The fallback rules around the two PDF readers; the reading itself happens in the PDF text helper.
#include "indexer/pdf_text.hpp"

#include "core/fs.hpp"
#include "core/log.hpp"
#include "indexer/pdf_text_helper.hpp"
#include "indexer/pdfium_setup.hpp"

namespace tovik {
namespace {

constexpr std::string_view kTarget = "tovik_lib::indexer::parsers";

using ReadStatus = PdfHelperResult::Status;

// The PDFium error text for the fallback's log line and for the error when both readers fail.
std::string pdfium_failure_text(const PdfHelperResult& read) {
  if (read.status == ReadStatus::pdfium_unavailable) return "PDFium init error: " + read.message;
  return "PDFium load error: " +
         (read.message.empty() ? std::string("the document could not be opened") : read.message);
}

// The fallback's error text when it read nothing: "poppler error: …" or "poppler panicked: …".
std::string fallback_failure_text(const PdfHelperResult& read) {
  const std::string label(kPdfFallbackLabel);
  switch (read.status) {
    case ReadStatus::cannot_open:
      return label + " error: cannot open the document (missing, damaged or not a PDF)" +
             (read.message.empty() ? "" : " (" + read.message + ")");
    case ReadStatus::locked:
      return label + " error: the document is encrypted and needs a password";
    case ReadStatus::abnormal:
      return label + " panicked: " + (read.message.empty() ? "unknown panic" : read.message);
    default:
      return label + " error: " + read.message;
  }
}

}  // namespace

Result<std::vector<ParsedSection>> parse_pdf(const DocumentFile& file, const std::filesystem::path& path,
                                             const ParseOptions& options) {
  const std::string file_text = path_to_utf8(path);
  std::string pdfium_error;
  bool library_missing = false;
  if (auto library = pdfium_instance(); !library) {
    pdfium_error = "PDFium init error: " + pdfium_not_found_error(library.error());
    library_missing = true;
  } else {
    auto read = read_pdf_with_helper(file, path, PdfEngine::pdfium, (*library)->loaded_from, options);
    if (!read) return fail(std::move(read).error());
    if (read->status == ReadStatus::done) {
      if (read->sections.empty()) {
        return fail(AppError::parse_error(
            file_text, "no extractable text via PDFium — may be a scanned PDF (run OCR first)"));
      }
      return std::move(read->sections);
    }
    pdfium_error = pdfium_failure_text(*read);
  }
  const std::string label(kPdfFallbackLabel);
  // Without the library every PDF goes to poppler, which is the normal path then (pdfium_instance said
  // once that the library is missing); a document the library could not open is worth a warning.
  if (library_missing) {
    log_debug(kTarget, "reading with " + label + " (no PDFium)", {{"file", file_text}});
  } else {
    log_warn(kTarget, "PDFium parse failed; falling back to " + label,
             {{"file", file_text}, {"error", pdfium_error}});
  }

  auto fallback = read_pdf_with_helper(file, path, PdfEngine::poppler, {}, options);
  if (!fallback) return fail(std::move(fallback).error());
  if (fallback->status == ReadStatus::done) {
    if (!library_missing)
      log_info(kTarget, label + " fallback succeeded after PDFium failure", {{"file", file_text}});
    if (!fallback->sections.empty()) return std::move(fallback->sections);
    return fail(AppError::parse_error(
        file_text, "no extractable text via " + label + " — may be a scanned PDF (run OCR first)"));
  }
  return fail(AppError::parse_error(file_text, "both PDF extractors failed. PDFium: " + pdfium_error + ". " +
                                                   label + ": " + fallback_failure_text(*fallback) +
                                                   ". Try converting the file to plain text or markdown."));
}

}  // namespace tovik
