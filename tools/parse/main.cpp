// veldaquist-parse: a developer's look at ingestion. Prints the candidates of a file or folder, then each
// file's sections (with page numbers) and chunks. Usage: veldaquist-parse PATH [CHUNK_SIZE [OVERLAP_PCT]]
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/text.hpp"
#include "indexer/chunker.hpp"
#include "indexer/parsers.hpp"
#include "indexer/pdf_helpers.hpp"
#include "indexer/walker.hpp"

namespace {

// Parses leading decimal digits only: "512x" gives 512. Empty text, a minus sign or a value too
// big for 64 bits makes from_chars report an error, and the fallback is returned.
std::uint64_t number_arg(const char* text, std::uint64_t fallback) {
  std::uint64_t value = fallback;
  const std::string_view s(text);
  if (std::from_chars(s.data(), s.data() + s.size(), value).ec != std::errc()) return fallback;
  return value;
}

// Flattens text to one line for the listing. The ellipsis depends on the length of the original
// text, so text of exactly `chars` characters gets none, and a cut one ends up one character
// longer than the limit.
std::string preview(std::string_view text, std::size_t chars) {
  std::string out(tovik::truncate_chars(text, chars));
  for (char& c : out) {
    if (c == '\n') c = ' ';
  }
  if (tovik::char_count(text) > chars) out += "…";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH [CHUNK_SIZE [OVERLAP_PCT]]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path path(argv[1]);
  const std::uint64_t chunk_size = argc > 2 ? number_arg(argv[2], 2048) : 2048;
  // Clamped before the cast because narrowing alone would wrap: 300 becomes 255 here, where a bare
  // cast would give 44.
  const auto overlap =
      static_cast<std::uint8_t>(std::min<std::uint64_t>(argc > 3 ? number_arg(argv[3], 15) : 15, 255));

  // With an error_code, is_directory returns false instead of throwing, so a path that can't be
  // examined is passed on as a single file and collect_files decides its fate.
  std::error_code ec;
  tovik::WorkspaceSource source;
  if (std::filesystem::is_directory(path, ec)) {
    source = {tovik::SourceKind::folder, path.string(), {}};
  } else {
    source = {tovik::SourceKind::files, "", {path.string()}};
  }
  auto files = tovik::collect_files({source});
  if (!files) {
    std::fprintf(stderr, "error: %s\n", tovik::app_error_fmt(files.error()).c_str());
    return 1;
  }
  std::printf("== %zu candidate(s)\n", files->size());
  for (const auto& f : *files) {
    std::printf("%s  %s  %llu bytes  mtime %lld  %s\n", f.hash.c_str(), f.extension.c_str(),
                static_cast<unsigned long long>(f.size), static_cast<long long>(f.mtime),
                f.display_path.c_str());
  }
  int failures = 0;
  // Declared outside the loop so that one instance serves every parse_file call.
  tovik::PdfHelpers pdf;
  for (const auto& f : *files) {
    std::printf("\n== %s\n", f.display_path.c_str());
    auto sections =
        tovik::parse_file(f.path, tovik::ParseOptions{.limits = {}, .cancel = nullptr, .pdf = &pdf});
    // A file that fails to parse is reported and counted, and the remaining files are still shown.
    if (!sections) {
      std::printf("  error [%s]: %s\n", std::string(tovik::app_error_kind(sections.error())).c_str(),
                  tovik::app_error_fmt(sections.error()).c_str());
      ++failures;
      continue;
    }
    for (const auto& s : *sections) {
      const std::string page = s.page ? std::to_string(*s.page) : "-";
      std::printf("  section page %s, %zu chars: %s\n", page.c_str(), tovik::char_count(s.text),
                  preview(s.text, 100).c_str());
    }
    for (const auto& c : tovik::chunk_sections(*sections, chunk_size, overlap)) {
      const std::string page = c.page ? std::to_string(*c.page) : "-";
      std::printf("  chunk %lld page %s, %zu chars: %s\n", static_cast<long long>(c.chunk_index),
                  page.c_str(), tovik::char_count(c.text), preview(c.text, 80).c_str());
    }
  }
  // The count is reduced to 0 or 1 because POSIX keeps only the low eight bits of an exit status:
  // 256 failures would read as success.
  return failures == 0 ? 0 : 1;
}
