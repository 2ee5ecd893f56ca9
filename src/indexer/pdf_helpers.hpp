// PdfHelpers: what a process reads PDF text with: its pool of PDF text helper processes and where the
// PDFium library lies (found once; the helpers load it). The program's is owned by AppState; tests and
// tools make their own.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "indexer/helper_process.hpp"
#include "indexer/pdfium_setup.hpp"

namespace tovik {

// A helper is replaced after this many documents, so that whatever a reader keeps between documents
// stays small.
inline constexpr unsigned kDocumentsPerHelper = 200;

// Idle helpers kept when none is asked for: one per core, at least two.
std::size_t default_idle_pdf_helpers();

// Thread-safe. Helpers taken from its pool must be back (or ended) before it is destroyed.
class PdfHelpers {
 public:
  // Plain value; the defaults are the program's.
  struct Options {
    std::size_t max_idle = default_idle_pdf_helpers();
    unsigned max_uses = kDocumentsPerHelper;
    std::optional<std::chrono::milliseconds> idle_time;  // the helper's own (30 s) when unset
    PdfiumSearch pdfium = default_pdfium_search();
    std::vector<std::filesystem::path> module_folders;  // program_module_folders() when empty
  };

  PdfHelpers();
  explicit PdfHelpers(Options options);
  PdfHelpers(const PdfHelpers&) = delete;
  PdfHelpers& operator=(const PdfHelpers&) = delete;

  HelperPool& pool() { return pool_; }

  // The PDFium files to offer a helper, searched for on the first call only.
  const PdfiumFiles& pdfium_files();

  // Once a helper found no PDFium file usable, the "PDFium init error" text it gave; from then on PDFs go
  // to poppler at once.
  std::optional<std::string> pdfium_missing() const;
  // Records that text; true for the first caller only (who says it in the log).
  bool set_pdfium_missing(std::string error);

 private:
  const PdfiumSearch search_;
  std::once_flag searched_;
  PdfiumFiles files_;  // written once under searched_
  mutable std::mutex mutex_;
  std::optional<std::string> missing_;  // guarded by mutex_
  HelperPool pool_;
};

}  // namespace tovik
