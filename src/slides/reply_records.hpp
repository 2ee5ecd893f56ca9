// The records the chat model's JSON answers are read into: the deck outline, one slide's content and
// the imagery suggestions. Missing keys take defaults; wrong types and repeated keys reject the reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

namespace tovik {

// Plain values, only ever read from replies. Not thread-safe to mutate; share const copies freely.
struct OutlineSlide {
  std::string title;
  std::string layout_hint;
  std::string intent;
  std::vector<std::string> topics;
  std::vector<std::uint64_t> citation_hints;  // excerpt numbers as the request numbered them
};

struct OutlineRaw {
  std::string title;
  std::string subtitle;
  std::string description;
  std::vector<OutlineSlide> slides;
};

struct SlideRaw {
  std::string title;
  std::string layout;
  std::vector<Json> blocks;  // any values; each is read later by lenient_block_from_value
  std::string speaker_notes;
  std::vector<std::uint64_t> citations;  // excerpt numbers counted from 1
};

struct DiagramRaw {
  std::string kind;
  std::string mermaid_source;
};

struct ImageryEntry {
  std::uint64_t slide_index = 0;  // slide number counted from 1; 0 when missing
  std::optional<DiagramRaw> diagram;
  std::optional<std::string> image_query;
};

struct ImageryRaw {
  std::vector<ImageryEntry> entries;
};

// Each reads one whole JSON text: one value with only space, tab, LF or CR around it, nesting of at
// most 128 levels, no repeated key. A record is an object (unknown keys skipped) or an array of its
// field values in declared order (missing ones at the end take defaults). Integers must be
// non-negative, without fraction or exponent, within 64 bits. Kind json with the reader's message and
// position on failure; nothing is produced then.
Result<OutlineRaw> read_outline_raw(std::string_view text);
Result<SlideRaw> read_slide_raw(std::string_view text);
Result<ImageryRaw> read_imagery_raw(std::string_view text);

}  // namespace tovik
