// The PDFium branch of PDF parsing, against the stand-in libraries the suite builds (libpdfium.so from
// tests/indexer/fake_pdfium): the program finds the library file, and only the PDF text helper loads it.
#include "indexer/pdf_text.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/fs.hpp"
#include "indexer/parsers.hpp"
#include "indexer/pdf_helpers.hpp"
#include "indexer/pdfium_setup.hpp"
#include "indexer/test_files.hpp"

namespace tovik {
namespace {

using testing_support::fixture;
using testing_support::ScratchDir;

constexpr const char* kNoSystemLibrary = "libpdfium-absent-from-this-machine.so";

// PDF helpers that look for PDFium in `folder` first, then in `second` when given, and nowhere else.
PdfHelpers::Options helpers_finding(const std::string& folder,
                                    std::optional<std::filesystem::path> second = std::nullopt) {
  PdfHelpers::Options options;
  options.pdfium = PdfiumSearch{};
  options.pdfium.env_value = folder;
  options.pdfium.dev_dir = std::move(second);
  options.pdfium.system_name = kNoSystemLibrary;
  return options;
}

std::string memory_map(pid_t pid) {
  std::ostringstream text;
  text << std::ifstream("/proc/" + std::to_string(pid) + "/maps").rdbuf();
  return text.str();
}

class PdfTextTest : public ::testing::Test {
 protected:
  Result<std::vector<ParsedSection>> parse(const std::filesystem::path& path) {
    return parse_file(path, ParseOptions{.limits = {}, .cancel = nullptr, .pdf = &helpers_});
  }

  PdfHelpers helpers_{helpers_finding(TOVIK_FAKE_PDFIUM_DIR)};
};

TEST_F(PdfTextTest, ReadsPagesThroughPdfium) {
  struct Page {
    std::string text;
    std::int64_t page;
  };
  struct Case {
    std::string name;
    std::string content;
    std::vector<Page> want;
  };
  const std::vector<Case> cases = {
      {"second page blank",
       "FAKEPDF\none\n---\n   \n---\nthree  words\there",
       {{"one", 1}, {"three words here", 3}}},
      {"unloadable page stops the walk", "FAKEPDF\none\n---\n!nopage\n---\nthree", {{"one", 1}}},
      {"missing text page is skipped", "FAKEPDF\none\n---\n!notext\n---\nthree", {{"one", 1}, {"three", 3}}},
      {"undecodable page text counts as empty", "FAKEPDF\n!badutf16\n---\ntwo", {{"two", 2}}},
      {"non-ASCII and astral text", "FAKEPDF\nh\u00e9llo \U0001F642", {{"h\u00e9llo \U0001F642", 1}}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.write("doc.pdf", c.content);
    auto got = parse(path);
    ASSERT_TRUE(got.has_value()) << app_error_fmt(got.error());
    ASSERT_EQ(got->size(), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ((*got)[i].text, c.want[i].text);
      EXPECT_EQ((*got)[i].page, c.want[i].page);
    }
  }
}

TEST_F(PdfTextTest, NoTextThroughPdfiumDoesNotTryTheFallback) {
  ScratchDir dir;
  auto got = parse(dir.write("scan.pdf", "FAKEPDF\n \n---\n\t"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), ErrorKind::parse_error);
  EXPECT_EQ(got.error().second(), "no extractable text via PDFium — may be a scanned PDF (run OCR first)");
}

TEST_F(PdfTextTest, DocumentPdfiumCannotOpenFallsBackToPoppler) {
  // The stand-in opens only its own format, so a real PDF is a load failure for it.
  ::testing::internal::CaptureStdout();
  auto got = parse(fixture("three_pages_blank_middle.pdf"));
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(got.has_value()) << app_error_fmt(got.error());
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ(got->at(1).page, 3);
  EXPECT_NE(log.find("PDFium parse failed; falling back to poppler"), std::string::npos) << log;
  EXPECT_NE(log.find("error=PDFium load error: file not in PDF format or corrupted"), std::string::npos)
      << log;
  EXPECT_NE(log.find("poppler fallback succeeded after PDFium failure"), std::string::npos) << log;
}

TEST_F(PdfTextTest, BothFailingNamesTheLoadError) {
  auto got = parse(fixture("malformed.pdf"));
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(
      got.error().second().starts_with("both PDF extractors failed. PDFium: PDFium load error: file not in "
                                       "PDF format or corrupted. poppler: poppler "
                                       "error: "))
      << got.error().second();
}

// The program finds the library but never loads it: only the helper maps it, so a faulty library can
// end a helper, never the program.
TEST_F(PdfTextTest, OnlyTheHelperMapsPdfium) {
  ScratchDir dir;
  auto got = parse(dir.write("doc.pdf", "FAKEPDF\nread by the stand-in"));
  ASSERT_TRUE(got.has_value()) << app_error_fmt(got.error());
  EXPECT_EQ(got->at(0).text, "read by the stand-in");
  EXPECT_EQ(memory_map(::getpid()).find("libpdfium.so"), std::string::npos);
  const std::vector<pid_t> idle = helpers_.pool().idle_pids();
  ASSERT_EQ(idle.size(), 1u);
  EXPECT_NE(memory_map(idle.front()).find("fake_pdfium/libpdfium.so"), std::string::npos);
}

// Libraries that do not load, lack a function or crash when loaded are passed over in the helper; the
// program carries on with the next one or with poppler, and says so.
TEST(PdfTextLibrariesTest, UnusableLibrariesArePassedOver) {
  ScratchDir dir;
  dir.write("broken/libpdfium.so", "not a shared object at all");
  const auto fake_pdf = dir.write("fake.pdf", "FAKEPDF\nfrom the stand-in");
  struct Case {
    std::string name;
    PdfHelpers::Options options;
    std::filesystem::path pdf;
    std::string want_text;         // the first section's text
    std::vector<std::string> log;  // pieces of the log
  };
  const std::vector<Case> cases = {
      {"a file that is no library, then the stand-in",
       helpers_finding((dir.path() / "broken").string(), TOVIK_FAKE_PDFIUM_DIR),
       fake_pdf,
       "from the stand-in",
       {}},
      {"a library missing a function",
       helpers_finding(TOVIK_INCOMPLETE_PDFIUM_DIR),
       fixture("three_pages_blank_middle.pdf"),
       "First page text.\nSecond line of page one.",
       {"found PDFium library but failed to bind; trying next candidate path=" TOVIK_INCOMPLETE_PDFIUM_DIR
        "/libpdfium.so error=the library does not export FPDFText_GetBoundedText",
        "PDFium not found; PDF text comes from poppler detail=PDFium init error: PDFium dynamic library not "
        "found (searched: " TOVIK_INCOMPLETE_PDFIUM_DIR ", <system library path>, system error: "}},
      {"a library that crashes when loaded",
       helpers_finding(TOVIK_CRASHING_PDFIUM_DIR),
       fixture("three_pages_blank_middle.pdf"),
       "First page text.\nSecond line of page one.",
       {"PDFium parse failed; falling back to poppler",
        "error=PDFium load error: the PDF text helper ended unexpectedly (signal 6)",
        "poppler fallback succeeded after PDFium failure"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfHelpers helpers(c.options);
    ::testing::internal::CaptureStdout();
    auto got = parse_file(c.pdf, ParseOptions{.limits = {}, .cancel = nullptr, .pdf = &helpers});
    const std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(got.has_value()) << app_error_fmt(got.error());
    EXPECT_EQ(got->at(0).text, c.want_text);
    for (const std::string& piece : c.log)
      EXPECT_NE(log.find(piece), std::string::npos) << piece << "\n" << log;
    EXPECT_EQ(memory_map(::getpid()).find("libpdfium.so"), std::string::npos);
  }
}

// Once a helper found no library, later PDFs go straight to poppler and nothing is said again.
TEST(PdfTextLibrariesTest, AMissingLibraryIsLookedForOnce) {
  PdfHelpers helpers(helpers_finding("/nonexistent-folder"));
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) {
    auto got = parse_file(fixture("three_pages_blank_middle.pdf"),
                          ParseOptions{.limits = {}, .cancel = nullptr, .pdf = &helpers});
    ASSERT_TRUE(got.has_value()) << app_error_fmt(got.error());
  }
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(helpers.pdfium_missing().has_value());
  EXPECT_TRUE(helpers.pdfium_missing()->starts_with("PDFium init error: PDFium dynamic library not found"));
  const auto first = log.find("PDFium not found");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("PDFium not found", first + 1), std::string::npos) << log;
}

}  // namespace
}  // namespace tovik
