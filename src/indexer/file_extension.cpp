// lower_extension with the full Unicode case mapping (so "PDF", "Pdf" and a Kelvin-sign "MARKDOWN" all
// match).
#include "indexer/file_extension.hpp"

#include "core/text.hpp"
#include "core/unicode.hpp"

namespace tovik {

std::optional<std::string> lower_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (!is_valid_utf8(extension)) return std::nullopt;
  return unicode_lower(extension);
}

bool is_supported_extension(std::string_view lower_extension) {
  return lower_extension == "pdf" || lower_extension == "md" || lower_extension == "markdown" ||
         lower_extension == "txt" || lower_extension == "docx";
}

}  // namespace tovik
