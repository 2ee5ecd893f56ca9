// The fallback rules around the two PDF readers; the reading itself happens in the PDF text helper.
#include "indexer/pdf_text.hpp"

#include <algorithm>
#include <optional>

#include "core/fs.hpp"
#include "core/log.hpp"
#include "indexer/pdf_helpers.hpp"
#include "indexer/pdf_text_helper.hpp"
#include "indexer/pdfium_setup.hpp"

namespace tovik {
namespace {

constexpr std::string_view kTarget = "tovik_lib::indexer::parsers";
constexpr std::string_view kSetupTarget = "tovik_lib::indexer::pdfium_setup";

using ReadStatus = PdfHelperResult::Status;

// The PDFium error text for the fallback's log line and for the error when both readers fail.
std::string pdfium_failure_text(const PdfHelperResult& read) {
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

// A helper found none of the PDFium files usable: each one passed over is said once, and the
// "PDFium init error" text is remembered so that later PDFs go to poppler at once.
std::string note_pdfium_missing(PdfHelpers& helpers, const PdfiumFiles& files, const std::string& failures) {
  std::vector<std::string> fields;
  for (std::size_t at = 0; at < failures.size();) {
    const std::size_t end = std::min(failures.find('\0', at), failures.size());
    fields.push_back(failures.substr(at, end - at));
    at = end + 1;
  }
  const std::string system_failure = fields.size() >= 2 ? fields.back() : std::string("no reason given");
  const std::string error =
      "PDFium init error: " + pdfium_not_found_error(pdfium_not_found(files, system_failure));
  if (helpers.set_pdfium_missing(error)) {
    // Every pair but the last is a library file that was found and would not load.
    for (std::size_t i = 0; i + 3 < fields.size(); i += 2) {
      log_warn(kSetupTarget, "found PDFium library but failed to bind; trying next candidate",
               {{"path", fields[i]}, {"error", fields[i + 1]}});
    }
    // PDFium is optional (poppler reads PDFs without it): its absence is said once.
    log_info(kSetupTarget, "PDFium not found; PDF text comes from poppler", {{"detail", error}});
  }
  return error;
}

AppError helper_not_started(const std::string& file_text, const PdfHelperResult& read) {
  return AppError::parse_error(file_text, read.message);
}

}  // namespace

Result<std::vector<ParsedSection>> parse_pdf(const DocumentFile& file, const std::filesystem::path& path,
                                             const ParseOptions& options) {
  const std::string file_text = path_to_utf8(path);
  // Without helpers of the caller's, this one PDF gets a helper of its own.
  std::optional<PdfHelpers> own;
  PdfHelpers& helpers = options.pdf ? *options.pdf : own.emplace();
  std::string pdfium_error;
  bool library_missing = false;
  if (auto missing = helpers.pdfium_missing()) {
    pdfium_error = std::move(*missing);
    library_missing = true;
  } else {
    const PdfiumFiles& files = helpers.pdfium_files();
    auto read = read_pdf_with_helper(helpers.pool(), file, path, PdfEngine::pdfium, files.files, options);
    if (!read) return fail(std::move(read).error());
    switch (read->status) {
      case ReadStatus::done:
        if (read->sections.empty()) {
          return fail(AppError::parse_error(
              file_text, "no extractable text via PDFium — may be a scanned PDF (run OCR first)"));
        }
        return std::move(read->sections);
      case ReadStatus::no_helper:
        return fail(helper_not_started(file_text, *read));
      case ReadStatus::pdfium_unavailable:
        pdfium_error = note_pdfium_missing(helpers, files, read->message);
        library_missing = true;
        break;
      default:
        pdfium_error = pdfium_failure_text(*read);
        break;
    }
  }
  const std::string label(kPdfFallbackLabel);
  // Without the library every PDF goes to poppler, which is the normal path then (its absence was said
  // once); a document the library could not open is worth a warning.
  if (library_missing) {
    log_debug(kTarget, "reading with " + label + " (no PDFium)", {{"file", file_text}});
  } else {
    log_warn(kTarget, "PDFium parse failed; falling back to " + label,
             {{"file", file_text}, {"error", pdfium_error}});
  }

  auto fallback = read_pdf_with_helper(helpers.pool(), file, path, PdfEngine::poppler, {}, options);
  if (!fallback) return fail(std::move(fallback).error());
  if (fallback->status == ReadStatus::no_helper) return fail(helper_not_started(file_text, *fallback));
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
