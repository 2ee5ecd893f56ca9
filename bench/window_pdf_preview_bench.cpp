// Times a cited PDF page in the real window (WebKitGTK, the embedded front end, the real command
// dispatcher, the web-process extension beside the program), from the citation chip's click to the page
// drawn by the preview: a PDF of 64 MiB (the cited page is text, another page holds a large picture) and,
// as the anchor measured in the same run, the same three text pages at about 2 KB. The two alternate, one
// click each per round; every click reads the file afresh (the preview is closed in between). The large
// file is read by the ranges pdf.js asks for, the small one whole. Also printed: pdftoppm drawing the
// same page of the large file (a second anchor), and the large file's bytes read whole into the page
// (what the preview no longer waits for).
// Goals: the large file's page within 1 s, and within 0.5 s of the small file's.
// Run under an X display: bench_window_pdf_preview [rounds] [MiB] (default 5 64). Set
// TOVIK_BENCH_NO_EXTENSION=1 to time the page fetching the bytes from the app's scheme instead, and
// TOVIK_BENCH_SCREENSHOTS=FOLDER to keep the display as each page was drawn (needs a plain Xvfb).
// Prints each click, then min / median of both figures, their ratio and the load averages.

#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "build_folders.hpp"
#include "core/fs.hpp"
#include "core/program_folders.hpp"
#include "support/harness/pdf_preview_window.hpp"
#include "support/pdf_writer.hpp"

namespace {

namespace fs = std::filesystem;

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// pdftoppm drawing page `page` of `pdf` at 96 dpi, in ms; negative when it failed or is not installed.
double pdftoppm_ms(const fs::path& pdf, int page, const fs::path& out) {
  const std::string number = std::to_string(page);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execlp("pdftoppm", "pdftoppm", "-f", number.c_str(), "-l", number.c_str(), "-r", "96", "-png",
           pdf.c_str(), out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 64;
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  setenv("NO_AT_BRIDGE", "1", 1);
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("no display\n", stderr);
    return 77;
  }
  std::string pattern = (fs::temp_directory_path() / "tovik-bench-preview-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  const fs::path scratch = pattern;
  const fs::path docs = scratch / "docs";
  fs::create_directories(docs);
  const std::string big = tovik::make_text_pdf(tovik::harbour_guide_pages(), mib << 20);
  if (!tovik::write_atomic(docs / "small_guide.pdf", tovik::make_text_pdf(tovik::harbour_guide_pages())) ||
      !tovik::write_atomic(docs / "large_guide.pdf", big)) {
    std::fputs("cannot write the PDFs\n", stderr);
    return 2;
  }

  tovik::PdfPreviewWindowOptions options;
  options.root = scratch;
  options.docs = docs;
  const char* no_extension = std::getenv("TOVIK_BENCH_NO_EXTENSION");
  if (no_extension == nullptr || no_extension[0] != '1')
    options.web_extensions_dir = tovik::build_folder(tovik::kWebExtensionsFolderName);
  for (int r = 0; r < rounds; ++r) {
    options.clicks.push_back({"small_guide.pdf", 2});
    options.clicks.push_back({"large_guide.pdf", 2});
  }
  options.time_bytes = true;
  if (const char* shots = std::getenv("TOVIK_BENCH_SCREENSHOTS"); shots != nullptr && shots[0] != '\0')
    options.screenshots = shots;
  options.time_limit = std::chrono::seconds(120 + 60 * rounds);
  std::printf(
      "PDFs: %zu bytes and %zu bytes; bytes %s; load average at start: %s\n",
      tovik::make_text_pdf(tovik::harbour_guide_pages()).size(), big.size(),
      options.web_extensions_dir.empty() ? "fetched from the app's scheme" : "streamed by the extension",
      load_average().c_str());
  std::fflush(stdout);

  const tovik::PdfPreviewWindowRun run = tovik::run_pdf_preview_window(options);
  std::vector<double> small, large;
  for (const tovik::PdfPreviewOutcome& shown : run.outcomes) {
    std::printf("%-16s %-12s %s%9.1f ms\n", shown.file.c_str(), shown.status.c_str(),
                shown.error.empty() ? "" : ("error: " + shown.error + " ").c_str(), shown.click_to_drawn_ms);
    if (!shown.error.empty() || shown.dark_pixels == 0) continue;
    (shown.file == "large_guide.pdf" ? large : small).push_back(shown.click_to_drawn_ms);
  }
  std::vector<double> large_bytes;
  for (const tovik::PdfBytesTiming& read : run.bytes) {
    std::printf("%-16s bytes alone into the page (%zu): %9.1f ms\n", read.file.c_str(), read.size, read.ms);
    if (read.file == "large_guide.pdf") large_bytes.push_back(read.ms);
  }
  std::vector<double> poppler;
  for (int r = 0; r < rounds; ++r) {
    const double ms = pdftoppm_ms(docs / "large_guide.pdf", 2, scratch / "page");
    if (ms >= 0) poppler.push_back(ms);
  }
  std::printf("load average at end: %s\n", load_average().c_str());
  std::error_code ec;
  fs::remove_all(scratch, ec);
  if (!run.failure.empty() || small.empty() || large.empty()) {
    std::fprintf(stderr, "failed: %s\n", run.failure.empty() ? "no page drawn" : run.failure.c_str());
    return 1;
  }
  const double large_ms = median(large);
  const double small_ms = median(small);
  std::printf("\nclick -> cited page drawn, %zu rounds:\n", large.size());
  std::printf("  %zu MiB PDF                 min %8.1f  median %8.1f ms\n", mib,
              *std::min_element(large.begin(), large.end()), large_ms);
  std::printf("  anchor, 2 KB PDF            min %8.1f  median %8.1f ms\n",
              *std::min_element(small.begin(), small.end()), small_ms);
  std::printf("  ratio %.2f, difference %.1f ms\n", large_ms / small_ms, large_ms - small_ms);
  if (!poppler.empty())
    std::printf("  anchor, pdftoppm drawing the same page of the %zu MiB file: median %.1f ms (ratio %.2f)\n",
                mib, median(poppler), large_ms / median(poppler));
  std::printf("  the %zu MiB file's bytes read whole into the page, for comparison: median %.1f ms\n", mib,
              median(large_bytes));
  std::printf("goal: %zu MiB page within 1000 ms: %s\n", mib, large_ms <= 1000 ? "met" : "NOT met");
  std::printf("goal: within 500 ms of the 2 KB page: %s\n", large_ms - small_ms <= 500 ? "met" : "NOT met");
  return 0;
}
