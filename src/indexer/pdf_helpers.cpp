// The PDF helpers of a process: the pool's limits and the one-time PDFium search.
#include "indexer/pdf_helpers.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "indexer/program_modules.hpp"

namespace tovik {
namespace {

// The helper's file name in the modules folder, as the build names it (tovik-pdf-text).
constexpr std::string_view kHelperFile = TOVIK_PDF_TEXT_HELPER_FILE;

HelperPoolLimits pool_limits(PdfHelpers::Options& options) {
  HelperPoolLimits limits;
  limits.max_idle = options.max_idle;
  limits.max_uses = options.max_uses;
  if (options.idle_time) limits.args.push_back(std::to_string(options.idle_time->count()));
  limits.module_folders =
      options.module_folders.empty() ? program_module_folders() : std::move(options.module_folders);
  return limits;
}

}  // namespace

std::size_t default_idle_pdf_helpers() {
  return std::max(2u, std::thread::hardware_concurrency());
}

PdfHelpers::PdfHelpers() : PdfHelpers(Options{}) {}

PdfHelpers::PdfHelpers(Options options)
    : search_(options.pdfium), pool_(std::string(kHelperFile), pool_limits(options)) {}

const PdfiumFiles& PdfHelpers::pdfium_files() {
  std::call_once(searched_, [this] { files_ = find_pdfium_files(search_); });
  return files_;
}

std::optional<std::string> PdfHelpers::pdfium_missing() const {
  std::lock_guard lock(mutex_);
  return missing_;
}

bool PdfHelpers::set_pdfium_missing(std::string error) {
  std::lock_guard lock(mutex_);
  if (missing_) return false;
  missing_ = std::move(error);
  return true;
}

}  // namespace tovik
