// Parses each PDF given on the command line and prints seconds, pages with text and characters.
#include <chrono>
#include <cstdio>

#include "core/error.hpp"
#include "indexer/parsers.hpp"
#include "indexer/pdf_helpers.hpp"

// Runs parse_file over the arguments one after another on this thread, with a single PdfHelpers
// lent to every call. A file that fails is reported on stderr and adds nothing to the totals, but
// its time still counts.
int main(int argc, char** argv) {
  std::size_t pages = 0;
  std::size_t bytes = 0;
  tovik::PdfHelpers pdf;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i < argc; ++i) {
    auto sections =
        tovik::parse_file(argv[i], tovik::ParseOptions{.limits = {}, .cancel = nullptr, .pdf = &pdf});
    if (!sections) {
      std::fprintf(stderr, "%s\n", tovik::app_error_fmt(sections.error()).c_str());
      continue;
    }
    pages += sections->size();
    // size() counts bytes, so a character encoded in several bytes adds more than one.
    for (const auto& s : *sections) bytes += s.text.size();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.4f %zu %zu\n", seconds, pages, bytes);
  return 0;
}
