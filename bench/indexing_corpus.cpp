// Corpus generation for the indexing benchmark: deterministic prose, and PDFs with one text line per row.
#include "indexing_corpus.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace tovik::bench {
namespace {

namespace fs = std::filesystem;

const char* const kWords[] = {"harbour", "crane",  "tide",     "ledger", "shift",   "cargo",
                              "beacon",  "quay",   "manifest", "pilot",  "weather", "berth",
                              "freight", "anchor", "signal",   "report"};

std::string prose(std::mt19937& rng, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 64);
  std::size_t sentence = 0;
  while (out.size() < bytes) {
    out += kWords[rng() % 16];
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
  std::vector<std::string> objects;
  std::string kids;
  for (int p = 0; p < pages; ++p) kids += std::to_string(4 + 2 * p) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int p = 0; p < pages; ++p) {
    std::string stream = "BT /F1 9 Tf 40 800 Td 11 TL\n";
    for (int line = 0; line < 60; ++line) {
      std::string text = prose(rng, 90);
      for (char& c : text)
        if (c == '\n' || c == '(' || c == ')' || c == '\\') c = ' ';
      stream += "(" + text + ") '\n";
    }
    stream += "ET";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents " +
        std::to_string(5 + 2 * p) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream +
                      "\nendstream");
  }
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof(line), "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace

std::uint64_t write_corpus(const fs::path& folder, int files, std::uint64_t per_file) {
  std::mt19937 rng(42);
  std::uint64_t text = 0;
  for (int i = 0; i < files; ++i) {
    const fs::path dir = folder / ("part" + std::to_string(i / kFilesPerFolder));
    fs::create_directories(dir);
    if (i % 10 == 9) {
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
