// A cited PDF page drawn by the preview in the real window: the citation chip's click, the PDF's bytes
// from the back end into the page (streamed by the web-process extension, or fetched without it), whole
// for a small file and by the ranges pdf.js asks for with a large one, pdf.js opening them in its worker,
// and the page on the canvas. Needs an X display (skipped without).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/fs.hpp"
#include "platform/host/page_bytes_sender.hpp"
#include "support/harness/pdf_preview_window.hpp"
#include "support/harness/window_display.hpp"
#include "support/pdf_writer.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

class PdfPreviewWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!window_display_available()) GTEST_SKIP() << "needs an X display";
    fs::create_directories(docs_);
    ASSERT_TRUE(write_atomic(docs_ / "harbour_guide.pdf", make_text_pdf(harbour_guide_pages())).has_value());
    // The same text pages and a page with a picture that makes the file larger than a whole read takes.
    ASSERT_TRUE(
        write_atomic(docs_ / "large_guide.pdf", make_text_pdf(harbour_guide_pages(), 3 << 20)).has_value());
  }

  // The lighthouse page, then the first page of each file: each click loads the file afresh.
  PdfPreviewWindowRun preview(const fs::path& extensions) {
    PdfPreviewWindowOptions options;
    options.root = scratch_.path();
    options.docs = docs_;
    options.web_extensions_dir = extensions;
    options.clicks = {
        {"harbour_guide.pdf", 2}, {"harbour_guide.pdf", 1}, {"large_guide.pdf", 2}, {"large_guide.pdf", 1}};
    return run_pdf_preview_window(options);
  }

  static void expect_drawn(const PdfPreviewWindowRun& run) {
    ASSERT_EQ(run.failure, "");
    ASSERT_EQ(run.outcomes.size(), 4u);
    const int pages[] = {2, 1, 2, 1};
    const int of[] = {3, 3, 4, 4};
    for (std::size_t i = 0; i < 4; ++i) {
      const PdfPreviewOutcome& shown = run.outcomes[i];
      SCOPED_TRACE("click " + std::to_string(i + 1));
      EXPECT_EQ(shown.error, "");
      EXPECT_EQ(shown.status, "Page " + std::to_string(pages[i]) + " of " + std::to_string(of[i]));
      EXPECT_EQ(shown.canvas_page, pages[i]);
      // The page's text is drawn: some of the canvas is dark.
      EXPECT_GT(shown.dark_pixels, 100);
    }
  }

  testing_support::TempFolder scratch_;
  const fs::path docs_ = scratch_.path() / "docs";
};

TEST_F(PdfPreviewWindowTest, StreamedBytesOpenInPdfJsAndTheCitedPageIsDrawn) {
  const fs::path extensions = TOVIK_WEB_EXTENSIONS_DIR;
  ASSERT_TRUE(PageBytesSender::extension_present(extensions)) << extensions;
  expect_drawn(preview(extensions));
}

TEST_F(PdfPreviewWindowTest, WithoutTheExtensionTheFetchedBytesDrawTheCitedPage) {
  const fs::path none = scratch_.path() / "no-extensions";
  fs::create_directories(none);
  expect_drawn(preview(none));
}

}  // namespace
}  // namespace tovik
