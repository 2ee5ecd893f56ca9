// parse_file: the dispatch on the extension and the plain-text, Markdown and DOCX paths.
#include "indexer/parsers.hpp"

#include "core/fs.hpp"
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

Result<std::vector<ParsedSection>> parse_text(const std::filesystem::path& path) {
  auto text = read_file_text(path);
  if (!text) return fail(std::move(text).error());
  return one_section(path, *text, "empty file");
}

Result<std::vector<ParsedSection>> parse_markdown(const std::filesystem::path& path) {
  auto text = read_file_text(path);
  if (!text) return fail(std::move(text).error());
  auto stripped = markdown_to_text(*text);
  if (!stripped) return fail(AppError::parse_error(path_to_utf8(path), stripped.error()));
  return one_section(path, *stripped, "empty markdown after stripping");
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
  const std::string extension = lower_extension(path).value_or("");
  if (extension == "pdf") return parse_pdf(path);
  if (extension == "docx") return parse_docx(path);
  if (extension == "md" || extension == "markdown") return parse_markdown(path);
  if (extension == "txt") return parse_text(path);
  return fail(AppError::unsupported_file_type(extension));
}

}  // namespace tovik
