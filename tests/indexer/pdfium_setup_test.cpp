// The PDFium search order, its skipping rules and the not-found error, with explicit search inputs and
// the suite's stand-in libraries.
#include "indexer/pdfium_setup.hpp"

#include <gtest/gtest.h>

#include "core/fs.hpp"
#include "indexer/test_files.hpp"

namespace tovik {
namespace {

using testing_support::ScratchDir;

// Checks the library lookup in three stages: the folders a PdfiumSearch yields, the files offered
// from them, and the error text built when none could be loaded. The tests fill in the search
// inputs themselves and compare whole vectors, so an extra, missing or reordered entry fails. No
// test loads a library; results are compared as paths and strings.
constexpr const char* kNoSystemLibrary = "libpdfium-absent-from-this-machine.so";

TEST(PdfiumSetupTest, ListsCandidateFoldersInSearchOrder) {
  ScratchDir dir;
  const auto libs = dir.path() / "libs";
  // The file must exist for its parent, libs, to be chosen; its content plays no part in listing
  // folders.
  const auto named_file = dir.write("libs/custom.so", "x");
  std::filesystem::create_directories(dir.path() / "folder");
  // This path is not created by the test: the executable's folder and its resources subfolder are
  // expected in the list regardless, whereas a missing environment folder is dropped.
  const std::filesystem::path exe = "/opt/app/veldaquist";
  struct Case {
    std::string name;
    std::optional<std::string> env;
    std::optional<std::filesystem::path> dev;
    std::vector<std::filesystem::path> want;
  };
  const std::vector<Case> cases = {
      {"file selects its folder",
       named_file.string(),
       std::nullopt,
       {libs, "/opt/app", "/opt/app/resources"}},
      {"existing folder",
       (dir.path() / "folder").string(),
       std::nullopt,
       {dir.path() / "folder", "/opt/app", "/opt/app/resources"}},
      {"missing folder adds nothing",
       (dir.path() / "nope").string(),
       std::nullopt,
       {"/opt/app", "/opt/app/resources"}},
      {"unset", std::nullopt, std::nullopt, {"/opt/app", "/opt/app/resources"}},
      {"development folder last",
       std::nullopt,
       std::filesystem::path("/src/binaries/pdfium"),
       {"/opt/app", "/opt/app/resources", "/src/binaries/pdfium"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfiumSearch search;
    search.env_value = c.env;
    search.exe_path = exe;
    search.dev_dir = c.dev;
    EXPECT_EQ(pdfium_candidate_folders(search), c.want);
  }
}

TEST(PdfiumSetupTest, OffersEveryNonEmptyCandidateThenTheSystemSearch) {
  ScratchDir dir;
  const auto exe_dir = dir.path() / "app";
  dir.write("app/libpdfium.so", "");                         // zero-byte placeholder
  dir.write("app/resources/libpdfium.so", "not a library");  // offered: only the helper can tell
  PdfiumSearch search;
  search.exe_path = exe_dir / "veldaquist";
  search.dev_dir = std::filesystem::path(TOVIK_FAKE_PDFIUM_DIR);
  search.system_name = kNoSystemLibrary;
  const PdfiumFiles found = find_pdfium_files(search);
  // Three folders give two paths, because the empty file in app is passed over; the bare system
  // name follows as the third entry.
  const std::vector<std::string> want_files = {
      (exe_dir / "resources" / "libpdfium.so").string(),
      (std::filesystem::path(TOVIK_FAKE_PDFIUM_DIR) / "libpdfium.so").string(), kNoSystemLibrary};
  EXPECT_EQ(found.files, want_files);
  // The app folder still counts as searched although its file was skipped, and the system name is
  // not listed among the folders.
  const std::vector<std::string> want_searched = {path_to_utf8(exe_dir), path_to_utf8(exe_dir / "resources"),
                                                  TOVIK_FAKE_PDFIUM_DIR};
  EXPECT_EQ(found.searched, want_searched);
}

TEST(PdfiumSetupTest, NotFoundListsEverythingSearched) {
  ScratchDir dir;
  PdfiumSearch search;
  search.exe_path = dir.path() / "veldaquist";
  search.system_name = kNoSystemLibrary;
  const PdfiumFiles found = find_pdfium_files(search);
  // Neither folder holds a library, yet the system name is still offered, since only a load
  // attempt can settle it.
  EXPECT_EQ(found.files, std::vector<std::string>{kNoSystemLibrary});
  const PdfiumNotFound not_found = pdfium_not_found(found, "cannot open shared object file");
  // The two searched folders come first, then two entries added by pdfium_not_found: the system
  // search marker and the loader's message behind a prefix.
  const std::vector<std::string> want = {path_to_utf8(dir.path()), path_to_utf8(dir.path() / "resources"),
                                         "<system library path>",
                                         "system error: cannot open shared object file"};
  EXPECT_EQ(not_found.searched, want);
  EXPECT_EQ(pdfium_not_found_error(not_found),
            "PDFium dynamic library not found (searched: " + want[0] + ", " + want[1] +
                ", <system library path>, system error: cannot open shared object file)");
}

}  // namespace
}  // namespace tovik
