// normalize_text: the one text shape every parser returns, so the chunker always sees trimmed lines,
// single spaces inside lines and exactly one blank line between paragraphs.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

// Trims every line (Unicode White_Space), collapses white-space runs inside a line to one space, reduces
// runs of blank lines to one blank line and trims the whole. Invalid UTF-8 bytes become U+FFFD.
std::string normalize_text(std::string_view text);

}  // namespace tovik
