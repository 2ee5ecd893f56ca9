// ICU does the case mapping; the white-space set is the program's own (core/text).
#include "kg/kg_text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/text.hpp"

namespace tovik {

std::string unicode_lower(std::string_view text) {
  const std::string valid = is_valid_utf8(text) ? std::string(text) : to_valid_utf8(text);
  icu::UnicodeString wide =
      icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  wide.toLower(icu::Locale::getRoot());
  std::string out;
  wide.toUTF8String(out);
  return out;
}

std::string collapsed_preview(std::string_view text, std::size_t limit) {
  std::string collapsed;
  collapsed.reserve(text.size());
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto scalar = next_scalar(text, pos);
    if (scalar && is_white_space(*scalar)) {
      pending_space = !collapsed.empty();
      continue;
    }
    if (pending_space) collapsed.push_back(' ');
    pending_space = false;
    collapsed.append(text.substr(start, pos - start));
  }
  if (char_count(collapsed) <= limit) return collapsed;
  std::string out(truncate_chars(collapsed, limit));
  out += "\u2026";
  return out;
}

}  // namespace tovik
