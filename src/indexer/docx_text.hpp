// DOCX to plain text: the paragraphs of the main document part, one blank line after each.
#pragma once

#include <cstddef>
#include <expected>
#include <limits>
#include <string>
#include <string_view>

namespace tovik {

// Cap on the uncompressed size of any one part read from the package, against zip bombs.
inline constexpr std::size_t kDocxPartCap = std::size_t{256} << 20;

// No cap on the text beyond what the part cap allows.
inline constexpr std::size_t kNoTextCap = std::numeric_limits<std::size_t>::max() - 1;

// The text of the top-level body paragraphs (their runs' text elements) before normalization, or a
// failure text for the "docx parse error: " message. `part_cap` is in bytes. Collecting stops once the
// text is longer than `text_cap` bytes: a result of text_cap + 1 bytes says the document holds more.
std::expected<std::string, std::string> docx_to_text(std::string_view package_bytes,
                                                     std::size_t part_cap = kDocxPartCap,
                                                     std::size_t text_cap = kNoTextCap);

// docx_to_text for a package open as `fd`: the archive's directory and the parts needed are read from
// the file, never the whole file. The descriptor stays open and its offset is not used.
std::expected<std::string, std::string> docx_file_to_text(int fd, std::size_t part_cap, std::size_t text_cap);

}  // namespace tovik
