// The PDFium search: candidate folders and the files in them that may be the library.
#include "indexer/pdfium_setup.hpp"

#include <cstdlib>

#include "core/fs.hpp"
#include "core/log.hpp"
#include "core/program_folders.hpp"
#include "core/text.hpp"

namespace tovik {
namespace {

// Builds the ordered list of files that may be PDFium, and the error text for when none of them
// loads. The default search gathers its inputs from the environment and the running program; these
// become folders, and the folders become files. The folders looked in travel along with the files,
// so that a later failure can name them.
constexpr std::string_view kTarget = "tovik_lib::indexer::pdfium_setup";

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
  // A value that is neither a regular file nor a directory adds no folder, so it does not show up
  // in the error either.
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
    // For /opt/app/bin/tool this adds /opt/app/bin, then /opt/app/bin/resources.
    folders.push_back(search.exe_path->parent_path());
    folders.push_back(search.exe_path->parent_path() / "resources");
  }
  if (search.dev_dir) folders.push_back(*search.dev_dir);
  return folders;
}

PdfiumFiles find_pdfium_files(const PdfiumSearch& search) {
  PdfiumFiles found;
  for (const std::filesystem::path& folder : pdfium_candidate_folders(search)) {
    // Recorded before the file is checked, so folders without the library are listed too.
    found.searched.push_back(path_to_utf8(folder));
    const std::filesystem::path candidate = folder / kPdfiumLibraryName;
    std::error_code ec;
    const auto size = std::filesystem::file_size(candidate, ec);
    // A missing file lands here as well and is passed over without a log line.
    if (ec) continue;
    if (size == 0) {
      log_debug(kTarget, "skipping zero-byte PDFium placeholder", {{"path", path_to_utf8(candidate)}});
      continue;
    }
    found.files.push_back(candidate.string());
  }
  // Added unconditionally, so the list has at least one entry even when no folder qualifies.
  found.files.push_back(search.system_name);
  return found;
}

PdfiumNotFound pdfium_not_found(const PdfiumFiles& files, std::string_view system_failure) {
  // With /a searched and the reason "x", the joined list reads "/a, <system library path>, system
  // error: x".
  PdfiumNotFound not_found{files.searched};
  not_found.searched.emplace_back("<system library path>");
  not_found.searched.push_back("system error: " + std::string(system_failure));
  return not_found;
}

}  // namespace tovik
