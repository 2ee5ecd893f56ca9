// Finding, binding and initialising the PDFium library at run time, once per process: a failed search
// is not remembered, so a library installed while the program runs is picked up by the next PDF.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "indexer/pdfium_api.hpp"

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

// A bound and initialised library. The library is never unloaded. Immutable; share freely.
struct PdfiumLibrary {
  PdfiumApi api;
  std::string loaded_from;  // the file's path, or the bare name for the system search
};

// Searches, binds and initialises; logs each step.
std::expected<std::unique_ptr<PdfiumLibrary>, PdfiumNotFound> bind_pdfium(const PdfiumSearch& search);

// The process-wide library, binding it on first use (concurrent first callers wait for one search).
// The pointer stays valid for the life of the process.
std::expected<const PdfiumLibrary*, PdfiumNotFound> pdfium_instance();

}  // namespace tovik
