// Finding the PDFium library's file at run time. The program only finds it; the PDF text helper loads
// and binds it, so a faulty library can end a helper but never the program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// The library's file name on this platform.
inline constexpr std::string_view kPdfiumLibraryName = "libpdfium.so";

// The only failure of the search; `searched` lists every folder tried, then the system search entries.
struct PdfiumNotFound {
  std::vector<std::string> searched;
};
// "PDFium dynamic library not found (searched: a, b, ...)".
std::string pdfium_not_found_error(const PdfiumNotFound& error);

// Where to look. Tests build their own; the program uses default_pdfium_search().
struct PdfiumSearch {
  std::optional<std::string> env_value;                       // TOVIK_PDFIUM_PATH, when set and valid UTF-8
  std::optional<std::filesystem::path> exe_path;              // the running executable
  std::optional<std::filesystem::path> dev_dir;               // development builds only
  std::string system_name = std::string(kPdfiumLibraryName);  // loaded by bare name last
};

// The environment variable, /proc/self/exe and, in development builds, the checkout's binaries/pdfium.
PdfiumSearch default_pdfium_search();

// The candidate folders in search order (before the system search).
std::vector<std::filesystem::path> pdfium_candidate_folders(const PdfiumSearch& search);

// Where PDFium may be. Plain value.
struct PdfiumFiles {
  // The library file of each candidate folder that exists and is not empty, in search order, then the
  // bare name for the system's search: the PDF text helper binds the first that loads.
  std::vector<std::string> files;
  // The folders looked in, in order, for the not-found error.
  std::vector<std::string> searched;
};

// Looks at the candidate files only (a zero-byte placeholder is passed over with a debug line); the
// program loads none of them: the PDF text helper does.
PdfiumFiles find_pdfium_files(const PdfiumSearch& search);

// The not-found error when none of the files bound: the folders, then the system search and its reason.
PdfiumNotFound pdfium_not_found(const PdfiumFiles& files, std::string_view system_failure);

}  // namespace tovik
