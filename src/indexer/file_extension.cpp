// lower_extension with ICU's full case mapping (so "PDF", "Pdf" and a Kelvin-sign "MARKDOWN" all match).
#include "indexer/file_extension.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/text.hpp"

namespace tovik {

std::optional<std::string> lower_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (!is_valid_utf8(extension)) return std::nullopt;
  std::string lowered;
  icu::UnicodeString::fromUTF8(
      icu::StringPiece(extension.data(), static_cast<std::int32_t>(extension.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lowered);
  return lowered;
}

bool is_supported_extension(std::string_view lower_extension) {
  return lower_extension == "pdf" || lower_extension == "md" || lower_extension == "markdown" ||
         lower_extension == "txt" || lower_extension == "docx";
}

}  // namespace tovik
