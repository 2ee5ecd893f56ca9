// Reading one PDF through the PDF text helper (modules/tovik-pdf-text), under the parse limits: the
// helper is killed, and the file fails, when a page takes longer than its time, when the text passes its
// limits, or when the run is cancelled. The program itself never runs a PDF reader.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "indexer/document_file.hpp"
#include "indexer/helper_process.hpp"
#include "indexer/parse_limits.hpp"
#include "indexer/parsed_section.hpp"

namespace tovik {

enum class PdfEngine { poppler, pdfium };

// What the helper made of a document. Plain value.
struct PdfHelperResult {
  enum class Status {
    done,                // `sections` holds every page that has text (possibly none)
    cannot_open,         // poppler: missing, damaged or not a PDF
    locked,              // poppler: encrypted
    pdfium_unavailable,  // no PDFium file loaded in the helper; `message` holds "file NUL reason NUL" pairs
    pdfium_load_failed,  // PDFium did not open the document
    abnormal,            // the reader threw, or the helper crashed
    no_helper,           // the helper could not be found or started
  };
  Status status = Status::done;
  std::vector<ParsedSection> sections;  // normalized, one per page with text, page numbers from 1
  std::string message;                  // what went wrong, when something did
};

// Reads `file` with `engine` in a helper of `helpers` (for PDFium, the first of `pdfium_files` that
// loads). `path` names the file in errors and log lines. Errors end the file without a fallback:
// parse_error for a limit of `options` passed (time, text per page, text in all), cancelled.
// Thread-safe.
Result<PdfHelperResult> read_pdf_with_helper(HelperPool& helpers, const DocumentFile& file,
                                             const std::filesystem::path& path, PdfEngine engine,
                                             const std::vector<std::string>& pdfium_files,
                                             const ParseOptions& options);

}  // namespace tovik
