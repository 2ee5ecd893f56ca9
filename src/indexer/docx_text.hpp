// DOCX to plain text: the paragraphs of the main document part, one blank line after each.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace tovik {

// Cap on the uncompressed size of any one part read from the package, against zip bombs.
inline constexpr std::size_t kDocxPartCap = std::size_t{256} << 20;

// The text of the top-level body paragraphs (their runs' text elements) before normalization, or a
// failure text for the "docx parse error: " message. `part_cap` is in bytes.
std::expected<std::string, std::string> docx_to_text(std::string_view package_bytes,
                                                     std::size_t part_cap = kDocxPartCap);

}  // namespace tovik
