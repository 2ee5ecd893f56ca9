// Corpus generation for the indexing benchmark: deterministic prose, and PDFs with one text line per row.
#include "indexing_corpus.hpp"

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/pdf_maker.hpp"

namespace tovik::bench {
namespace {

namespace fs = std::filesystem;

const char* const kWords[] = {"harbour", "crane",  "tide",     "ledger", "shift",   "cargo",
                              "beacon",  "quay",   "manifest", "pilot",  "weather", "berth",
                              "freight", "anchor", "signal",   "report"};

// Adds whole words until the target is reached, so the result can pass `bytes` by up to 10: one
// byte short, then an eight-letter word and ".\n\n".
std::string prose(std::mt19937& rng, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 64);
  std::size_t sentence = 0;
  while (out.size() < bytes) {
    out += kWords[rng() % 16];
    // `sentence` counts words: word 14 ends a sentence, and word 70, the fifth such end, also ends
    // the paragraph.
    if (++sentence % 14 == 0) {
      out += sentence % 70 == 0 ? ".\n\n" : ". ";
    } else {
      out += ' ';
    }
  }
  return out;
}

// A PDF of `pages` pages with one line of text each (plain Helvetica, no compression).
std::string pdf(std::mt19937& rng, int pages) {
  std::vector<std::string> contents;
  for (int p = 0; p < pages; ++p) {
    std::string stream = "BT /F1 9 Tf 40 800 Td 11 TL\n";
    for (int line = 0; line < 60; ++line) {
      std::string text = prose(rng, 90);
      // Parentheses and backslashes have a meaning inside a PDF string; swapping each for one
      // space keeps the length.
      for (char& c : text)
        if (c == '\n' || c == '(' || c == ')' || c == '\\') c = ' ';
      // The ' operator moves down by the 11-point leading before drawing, so 60 lines run from y =
      // 789 to 140.
      stream += "(" + text + ") '\n";
    }
    contents.push_back(stream + "ET");
  }
  return testing_support::pdf_document(contents);
}

}  // namespace

std::uint64_t write_corpus(const fs::path& folder, int files, std::uint64_t per_file) {
  // One fixed-seed generator serves all files in turn, so changing what one file draws changes
  // every later file.
  std::mt19937 rng(42);
  std::uint64_t text = 0;
  for (int i = 0; i < files; ++i) {
    const fs::path dir = folder / ("part" + std::to_string(i / kFilesPerFolder));
    fs::create_directories(dir);
    if (i % 10 == 9) {
      // 100,000 bytes give 17 pages, counted below as 17 * 60 * 90 = 91,800 bytes of text.
      const int pages = static_cast<int>(std::max<std::uint64_t>(1, per_file / 5600));
      std::ofstream(dir / ("doc" + std::to_string(i) + ".pdf"), std::ios::binary) << pdf(rng, pages);
      text += static_cast<std::uint64_t>(pages) * 60 * 90;
    } else {
      const std::string body = prose(rng, per_file);
      std::ofstream(dir / ("doc" + std::to_string(i) + (i % 2 ? ".md" : ".txt")), std::ios::binary) << body;
      text += body.size();
    }
  }
  return text;
}

}  // namespace tovik::bench
