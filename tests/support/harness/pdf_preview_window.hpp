// The cited-PDF preview driven in the real window: the embedded front end in WebKitGTK (with or without
// the web-process extension), the real command dispatcher over a throw-away configuration, and a loopback
// OpenAI-compatible model. The page indexes a folder, asks one question, then clicks citation chips and
// waits for each preview to draw its page. Shared by the window test and the preview benchmark.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tovik {

// A chip to click: the citation of page `page` of the file named `file` (its name, not its path).
struct PdfPreviewClick {
  std::string file;
  int page = 1;
};

// What the preview showed once it drew a page or failed.
struct PdfPreviewOutcome {
  std::string file;
  std::string status;  // the pane's status line ("Page 2 of 3")
  std::string error;   // the pane's error text; empty when none
  int canvas_page = 0;
  long long dark_pixels = 0;  // of the drawn page (text is dark)
  double click_to_drawn_ms = 0;
};

// The bytes of a clicked file read into the page by the preview's own call, without pdf.js.
struct PdfBytesTiming {
  std::string file;
  std::size_t size = 0;
  double ms = 0;
};

struct PdfPreviewWindowRun {
  std::vector<PdfPreviewOutcome> outcomes;  // one per click, in order
  std::vector<PdfBytesTiming> bytes;        // with time_bytes: one per click, after all clicks
  std::string failure;                      // empty when the page went through every step
};

struct PdfPreviewWindowOptions {
  std::filesystem::path root;                // scratch: the configuration and the web view's folders
  std::filesystem::path docs;                // the workspace's folder with the PDFs
  std::filesystem::path web_extensions_dir;  // without the extension there, byte results are fetched
  std::vector<PdfPreviewClick> clicks;       // each preview is closed again before the next click
  bool time_bytes = false;                   // also time the bytes alone (a benchmark's breakdown)
  std::filesystem::path screenshots;         // when set: the display as each click left it, FILE-pPAGE.png
  std::chrono::seconds time_limit{120};
};

// The three text pages of the guide the tests cite (ASCII lines, the first a heading); the second, "The
// lighthouse", answers the question the page asks.
const std::vector<std::vector<std::string>>& harbour_guide_pages();

// Main thread only; GTK must be initialised (an X display). Returns when the page is done or the time
// limit passed (failure "timed out").
PdfPreviewWindowRun run_pdf_preview_window(const PdfPreviewWindowOptions& options);

}  // namespace tovik
