// parse_file: the dispatch on the extension and the plain-text, Markdown and DOCX paths.
#include "indexer/parsers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

Result<std::vector<ParsedSection>> one_section(const std::filesystem::path& path, std::string_view raw,
                                               std::string_view empty_detail) {
  std::string text = normalize_text(raw);
  if (text.empty()) return fail(AppError::parse_error(path_to_utf8(path), std::string(empty_detail)));
  std::vector<ParsedSection> sections;
  sections.push_back(ParsedSection{std::move(text), std::nullopt});
  return sections;
}

constexpr std::size_t kReadBlock = 65536;

// The file's bytes as text, read block by block: a NUL byte anywhere ends the read at once with "not a
// text file" (a huge binary file named .txt costs one block, not its size in memory), and so does
// anything that is not a regular file. Text that is not valid UTF-8 is an io error.
Result<std::string> read_text_document(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(io_error("open", path, std::error_code(errno, std::generic_category())));
  struct ::stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(AppError::parse_error(path_to_utf8(path), "not a regular file"));
  }
  std::string out;
  std::string block(kReadBlock, '\0');
  bool reserved = false;
  while (true) {
    const ::ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      const std::error_code ec(errno, std::generic_category());
      ::close(fd);
      return fail(io_error("read", path, ec));
    }
    if (got == 0) break;
    const auto n = static_cast<std::size_t>(got);
    if (std::memchr(block.data(), '\0', n) != nullptr) {
      ::close(fd);
      return fail(AppError::parse_error(path_to_utf8(path), "not a text file"));
    }
    if (!reserved) {
      out.reserve(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0));
      reserved = true;
    }
    out.append(block.data(), n);
  }
  ::close(fd);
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

Result<std::vector<ParsedSection>> parse_text(const std::filesystem::path& path) {
  auto text = read_text_document(path);
  if (!text) return fail(std::move(text).error());
  return one_section_from(path, std::move(*text), "empty file");
}

Result<std::vector<ParsedSection>> parse_markdown(const std::filesystem::path& path) {
  auto text = read_text_document(path);
  if (!text) return fail(std::move(text).error());
  auto stripped = markdown_to_text(*text);
  *text = std::string();
  if (!stripped) return fail(AppError::parse_error(path_to_utf8(path), stripped.error()));
  return one_section_from(path, std::move(*stripped), "empty markdown after stripping");
}

Result<std::vector<ParsedSection>> parse_docx(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return fail(std::move(bytes).error());
  auto text = docx_to_text(*bytes);
  if (!text) return fail(AppError::parse_error(path_to_utf8(path), "docx parse error: " + text.error()));
  return one_section(path, *text, "empty docx after extraction");
}

}  // namespace

Result<std::vector<ParsedSection>> parse_file(const std::filesystem::path& path) {
  return parse_file_as(path, lower_extension(path).value_or(""));
}

Result<std::vector<ParsedSection>> parse_file_as(const std::filesystem::path& path,
                                                 const std::string& extension) {
  if (extension == "pdf") return parse_pdf(path);
  if (extension == "docx") return parse_docx(path);
  if (extension == "md" || extension == "markdown") return parse_markdown(path);
  if (extension == "txt") return parse_text(path);
  return fail(AppError::unsupported_file_type(extension));
}

}  // namespace tovik
