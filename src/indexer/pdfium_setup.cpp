// The PDFium search: candidate folders, loading by full path, binding by symbol name, the system search.
#include "indexer/pdfium_setup.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "core/fs.hpp"
#include "core/log.hpp"
#include "core/program_folders.hpp"
#include "core/text.hpp"
#include "indexer/pdfium_binding.hpp"

namespace tovik {
namespace {

constexpr std::string_view kTarget = "tovik_lib::indexer::pdfium_setup";

// Loads and binds one library file; the failure text describes what went wrong.
std::expected<std::unique_ptr<PdfiumLibrary>, std::string> load_library(const std::string& file) {
  auto api = bind_pdfium_library(file);
  if (!api) return std::unexpected(std::move(api).error());
  auto library = std::make_unique<PdfiumLibrary>();
  library->api = *api;
  library->loaded_from = file;
  return library;
}

}  // namespace

std::string pdfium_not_found_error(const PdfiumNotFound& error) {
  std::string joined;
  for (const std::string& entry : error.searched) {
    if (!joined.empty()) joined += ", ";
    joined += entry;
  }
  return "PDFium dynamic library not found (searched: " + joined + ")";
}

PdfiumSearch default_pdfium_search() {
  PdfiumSearch search;
  if (const char* value = std::getenv("TOVIK_PDFIUM_PATH"); value != nullptr && is_valid_utf8(value)) {
    search.env_value = value;
  }
  if (auto exe = running_program()) search.exe_path = std::move(*exe);
#ifdef TOVIK_DEV_PDFIUM_DIR
  search.dev_dir = std::filesystem::path(TOVIK_DEV_PDFIUM_DIR);
#endif
  return search;
}

std::vector<std::filesystem::path> pdfium_candidate_folders(const PdfiumSearch& search) {
  std::vector<std::filesystem::path> folders;
  if (search.env_value) {
    const std::filesystem::path named(*search.env_value);
    std::error_code ec;
    // A file only selects its folder: the library is looked for there under its fixed name.
    if (std::filesystem::is_regular_file(named, ec)) {
      if (named.has_parent_path()) folders.push_back(named.parent_path());
    } else if (std::filesystem::is_directory(named, ec)) {
      folders.push_back(named);
    }
  }
  if (search.exe_path && search.exe_path->has_parent_path()) {
    folders.push_back(search.exe_path->parent_path());
    folders.push_back(search.exe_path->parent_path() / "resources");
  }
  if (search.dev_dir) folders.push_back(*search.dev_dir);
  return folders;
}

std::expected<std::unique_ptr<PdfiumLibrary>, PdfiumNotFound> bind_pdfium(const PdfiumSearch& search) {
  PdfiumNotFound not_found;
  for (const std::filesystem::path& folder : pdfium_candidate_folders(search)) {
    not_found.searched.push_back(path_to_utf8(folder));
    const std::filesystem::path candidate = folder / kPdfiumLibraryName;
    const std::string candidate_text = path_to_utf8(candidate);
    std::error_code ec;
    const auto size = std::filesystem::file_size(candidate, ec);
    if (ec) continue;
    if (size == 0) {
      log_debug(kTarget, "skipping zero-byte PDFium placeholder", {{"path", candidate_text}});
      continue;
    }
    auto library = load_library(candidate.string());
    if (!library) {
      log_warn(kTarget, "found PDFium library but failed to bind; trying next candidate",
               {{"path", candidate_text}, {"error", library.error()}});
      continue;
    }
    log_info(kTarget, "PDFium loaded", {{"path", candidate_text}});
    (*library)->api.FPDF_InitLibrary();
    return std::move(*library);
  }
  auto library = load_library(search.system_name);
  if (!library) {
    not_found.searched.emplace_back("<system library path>");
    not_found.searched.push_back("system error: " + library.error());
    return std::unexpected(std::move(not_found));
  }
  log_info(kTarget, "PDFium loaded from system library path");
  (*library)->api.FPDF_InitLibrary();
  return std::move(*library);
}

std::expected<const PdfiumLibrary*, PdfiumNotFound> pdfium_instance() {
  static std::atomic<const PdfiumLibrary*> slot{nullptr};
  static std::mutex bind_mutex;
  static std::unique_ptr<PdfiumLibrary> owner;  // guarded by bind_mutex; never emptied once filled
  if (const PdfiumLibrary* bound = slot.load(std::memory_order_acquire)) return bound;
  std::lock_guard lock(bind_mutex);
  if (const PdfiumLibrary* bound = slot.load(std::memory_order_acquire)) return bound;
  auto library = bind_pdfium(default_pdfium_search());
  if (!library) {
    // PDFium is optional (poppler reads PDFs without it): its absence is said once, when the program
    // first looks; later searches (a library installed meanwhile is still picked up) stay quiet.
    static bool told = false;  // guarded by bind_mutex
    const std::string detail = pdfium_not_found_error(library.error());
    if (!told) {
      told = true;
      log_info(kTarget, "PDFium not found; PDF text comes from poppler", {{"detail", detail}});
    } else {
      log_debug(kTarget, "PDFium still not found", {{"detail", detail}});
    }
    return std::unexpected(std::move(library).error());
  }
  owner = std::move(*library);
  slot.store(owner.get(), std::memory_order_release);
  return owner.get();
}

}  // namespace tovik
