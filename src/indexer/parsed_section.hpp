// ParsedSection: one unit of parsed document text, the hand-over from parsing to chunking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovik {

// Immutable after construction; share freely.
struct ParsedSection {
  std::string text;                  // normalized (see normalize_text), never empty
  std::optional<std::int64_t> page;  // 1-based PDF page; absent for DOCX, Markdown and plain text
};

}  // namespace tovik
