// Markdown to plain text through a CommonMark parser with no extensions: block structure becomes blank
// lines, markup and link targets disappear.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tovik {

// The document's text before normalization, or the parser's failure text.
std::expected<std::string, std::string> markdown_to_text(std::string_view markdown);

}  // namespace tovik
