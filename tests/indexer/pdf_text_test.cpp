// The PDFium branch of PDF parsing, against the stand-in library the suite builds (libpdfium.so from
// tests/indexer/fake_pdfium). The library is found through TOVIK_PDFIUM_PATH and stays bound for the
// process, as in the program.
#include "indexer/pdf_text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/fs.hpp"
#include "indexer/parsers.hpp"
#include "indexer/pdfium_setup.hpp"
#include "indexer/test_files.hpp"

namespace tovik {
namespace {

using testing_support::fixture;
using testing_support::ScratchDir;

class PdfTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TOVIK_PDFIUM_PATH", TOVIK_FAKE_PDFIUM_DIR, 1);
    auto library = pdfium_instance();
    ASSERT_TRUE(library.has_value()) << pdfium_not_found_error(library.error());
  }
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
    auto got = parse_file(path);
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
  auto got = parse_file(dir.write("scan.pdf", "FAKEPDF\n \n---\n\t"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), ErrorKind::parse_error);
  EXPECT_EQ(got.error().second(), "no extractable text via PDFium — may be a scanned PDF (run OCR first)");
}

TEST_F(PdfTextTest, DocumentPdfiumCannotOpenFallsBackToPoppler) {
  // The stand-in opens only its own format, so a real PDF is a load failure for it.
  ::testing::internal::CaptureStdout();
  auto got = parse_file(fixture("three_pages_blank_middle.pdf"));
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
  auto got = parse_file(fixture("malformed.pdf"));
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(
      got.error().second().starts_with("both PDF extractors failed. PDFium: PDFium load error: file not in "
                                       "PDF format or corrupted. poppler: poppler "
                                       "error: "))
      << got.error().second();
}

}  // namespace
}  // namespace tovik
