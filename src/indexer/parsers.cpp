// parse_file: the dispatch on the extension and the plain-text, Markdown and DOCX paths.
#include "indexer/parsers.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/fs.hpp"
#include "core/text.hpp"
#include "indexer/docx_text.hpp"
#include "indexer/file_extension.hpp"
#include "indexer/markdown_text.hpp"
#include "indexer/normalize.hpp"
#include "indexer/pdf_text.hpp"

namespace tovik {
namespace {

constexpr std::size_t kReadBlock = 65536;

// The file's bytes as text, read block by block: a NUL byte anywhere ends the read at once with "not a
// text file" (a huge binary file named .txt costs one block, not its size in memory). A file larger than
// the text limit is refused before it is read, and so is one that grows past it while it is read. Text
// that is not valid UTF-8 is an io error.
Result<std::string> read_text_document(const DocumentFile& file, const std::filesystem::path& path,
                                       const ParseLimits& limits) {
  if (file.identity().size > limits.text_bytes) return fail(text_limit_error(path, limits.text_bytes));
  std::string out;
  out.reserve(static_cast<std::size_t>(file.identity().size));
  std::string block(kReadBlock, '\0');
  std::uint64_t offset = 0;
  while (true) {
    const ::ssize_t got = ::pread(file.fd(), block.data(), block.size(), static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(io_error("read", path, std::error_code(errno, std::generic_category())));
    }
    if (got == 0) break;
    const auto n = static_cast<std::size_t>(got);
    if (std::memchr(block.data(), '\0', n) != nullptr) {
      return fail(AppError::parse_error(path_to_utf8(path), "not a text file"));
    }
    if (out.size() + n > limits.text_bytes) return fail(text_limit_error(path, limits.text_bytes));
    out.append(block.data(), n);
    offset += n;
  }
  if (!is_valid_utf8(out))
    return fail(AppError::io("stream did not contain valid UTF-8: " + path_to_utf8(path)));
  return out;
}

Result<std::vector<ParsedSection>> one_section_from(const std::filesystem::path& path, std::string raw,
                                                    std::string_view empty_detail) {
  std::string text = normalize_text(raw);
  raw = std::string();  // the raw bytes go before the sections are built
  if (text.empty()) return fail(AppError::parse_error(path_to_utf8(path), std::string(empty_detail)));
  std::vector<ParsedSection> sections;
  sections.push_back(ParsedSection{std::move(text), std::nullopt});
  return sections;
}

Result<std::vector<ParsedSection>> parse_text(const DocumentFile& file, const std::filesystem::path& path,
                                              const ParseLimits& limits) {
  auto text = read_text_document(file, path, limits);
  if (!text) return fail(std::move(text).error());
  return one_section_from(path, std::move(*text), "empty file");
}

Result<std::vector<ParsedSection>> parse_markdown(const DocumentFile& file, const std::filesystem::path& path,
                                                  const ParseLimits& limits) {
  auto text = read_text_document(file, path, limits);
  if (!text) return fail(std::move(text).error());
  auto stripped = markdown_to_text(*text);
  *text = std::string();
  if (!stripped) return fail(AppError::parse_error(path_to_utf8(path), stripped.error()));
  return one_section_from(path, std::move(*stripped), "empty markdown after stripping");
}

Result<std::vector<ParsedSection>> parse_docx(const DocumentFile& file, const std::filesystem::path& path,
                                              const ParseLimits& limits) {
  const auto text_cap = static_cast<std::size_t>(std::min<std::uint64_t>(limits.text_bytes, kNoTextCap));
  auto text = docx_file_to_text(file.fd(), kDocxPartCap, text_cap);
  if (!text) return fail(AppError::parse_error(path_to_utf8(path), "docx parse error: " + text.error()));
  if (text->size() > limits.text_bytes) return fail(text_limit_error(path, limits.text_bytes));
  return one_section_from(path, std::move(*text), "empty docx after extraction");
}

}  // namespace

Result<std::vector<ParsedSection>> parse_file(const std::filesystem::path& path,
                                              const ParseOptions& options) {
  const std::string extension = lower_extension(path).value_or("");
  if (!is_supported_extension(extension)) return fail(AppError::unsupported_file_type(extension));
  auto file =
      DocumentFile::open(path, OpenDocumentOptions{.follow_final_link = true, .expected = std::nullopt});
  if (!file) return fail(std::move(file).error());
  return parse_document(*file, path, extension, options);
}

Result<std::vector<ParsedSection>> parse_document(const DocumentFile& file, const std::filesystem::path& path,
                                                  const std::string& extension, const ParseOptions& options) {
  if (options.cancel && options.cancel->is_cancelled()) return fail(AppError::cancelled());
  if (extension == "pdf") return parse_pdf(file, path, options);
  if (extension == "docx") return parse_docx(file, path, options.limits);
  if (extension == "md" || extension == "markdown") return parse_markdown(file, path, options.limits);
  if (extension == "txt") return parse_text(file, path, options.limits);
  return fail(AppError::unsupported_file_type(extension));
}

}  // namespace tovik
