// The collapsed previews; the white-space set is the program's own (core/text).
#include "kg/kg_text.hpp"

#include "core/text.hpp"

namespace tovik {

// Scans the text scalar by scalar and treats white space as a pending flag, which the next other
// scalar turns into one space, so leading and trailing runs vanish.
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
  // The ellipsis comes on top of the limit: "a  bcd" with limit 3 gives "a b…".
  std::string out(truncate_chars(collapsed, limit));
  out += "\u2026";
  return out;
}

}  // namespace tovik
