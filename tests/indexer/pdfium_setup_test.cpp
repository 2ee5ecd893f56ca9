// The PDFium search order, its skipping rules and the not-found error, with explicit search inputs and
// the suite's stand-in libraries.
#include "indexer/pdfium_setup.hpp"

#include <gtest/gtest.h>

#include "core/fs.hpp"
#include "indexer/test_files.hpp"

namespace tovik {
namespace {

using testing_support::ScratchDir;

constexpr const char* kNoSystemLibrary = "libpdfium-absent-from-this-machine.so";

TEST(PdfiumSetupTest, ListsCandidateFoldersInSearchOrder) {
  ScratchDir dir;
  const auto libs = dir.path() / "libs";
  const auto named_file = dir.write("libs/custom.so", "x");
  std::filesystem::create_directories(dir.path() / "folder");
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

TEST(PdfiumSetupTest, SkipsPlaceholdersAndBrokenLibrariesThenBinds) {
  ScratchDir dir;
  const auto exe_dir = dir.path() / "app";
  dir.write("app/libpdfium.so", "");                                      // zero-byte placeholder
  dir.write("app/resources/libpdfium.so", "not a shared object at all");  // fails to load
  PdfiumSearch search;
  search.exe_path = exe_dir / "veldaquist";
  search.dev_dir = std::filesystem::path(TOVIK_FAKE_PDFIUM_DIR);
  search.system_name = kNoSystemLibrary;
  ::testing::internal::CaptureStdout();
  auto library = bind_pdfium(search);
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(library.has_value()) << pdfium_not_found_error(library.error());
  EXPECT_EQ((*library)->loaded_from,
            (std::filesystem::path(TOVIK_FAKE_PDFIUM_DIR) / "libpdfium.so").string());
  EXPECT_NE(log.find("found PDFium library but failed to bind; trying next candidate path=" +
                     (exe_dir / "resources" / "libpdfium.so").string()),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("PDFium loaded path="), std::string::npos) << log;
}

TEST(PdfiumSetupTest, ALibraryMissingAFunctionIsNotBound) {
  PdfiumSearch search;
  search.env_value = TOVIK_INCOMPLETE_PDFIUM_DIR;
  search.system_name = kNoSystemLibrary;
  ::testing::internal::CaptureStdout();
  auto library = bind_pdfium(search);
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(library.has_value());
  EXPECT_NE(log.find("the library does not export FPDFText_GetBoundedText"), std::string::npos) << log;
}

TEST(PdfiumSetupTest, NotFoundListsEverythingSearched) {
  ScratchDir dir;
  PdfiumSearch search;
  search.exe_path = dir.path() / "veldaquist";
  search.system_name = kNoSystemLibrary;
  auto library = bind_pdfium(search);
  ASSERT_FALSE(library.has_value());
  const auto& searched = library.error().searched;
  ASSERT_EQ(searched.size(), 4u);
  EXPECT_EQ(searched[0], path_to_utf8(dir.path()));
  EXPECT_EQ(searched[1], path_to_utf8(dir.path() / "resources"));
  EXPECT_EQ(searched[2], "<system library path>");
  EXPECT_TRUE(searched[3].starts_with("system error: ")) << searched[3];
  const std::string text = pdfium_not_found_error(library.error());
  EXPECT_TRUE(text.starts_with("PDFium dynamic library not found (searched: " + searched[0] + ", " +
                               searched[1] + ", <system library path>, system error: "))
      << text;
  EXPECT_TRUE(text.ends_with(")"));
}

}  // namespace
}  // namespace tovik
