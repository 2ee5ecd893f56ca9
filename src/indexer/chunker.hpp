// The chunker: cuts parsed sections into overlapping passages of bounded length, preferring paragraph
// breaks, then sentence ends, then any white space. Every length and position counts characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/parsed_section.hpp"

namespace tovik {

// The cut parameters derived once per file from the retrieval settings. Immutable; share freely.
struct ChunkParams {
  std::uint64_t size = 2048;    // at least 256
  std::uint64_t overlap = 307;  // at most half of size
  std::uint64_t window = 307;   // at least 256
  std::uint64_t half = 1024;
};

// One chunk before storage. `chunk_index` runs on across the sections of one file, from 0, without gaps.
struct ChunkDraft {
  std::string text;
  std::optional<std::int64_t> page;
  std::int64_t chunk_index = 0;
};

// From the settings' chunk_size_chars and chunk_overlap_pct: size floored at 256, overlap capped at 50%
// and computed in 32-bit floating point.
ChunkParams derive_chunk_params(std::uint64_t chunk_size_chars, std::uint8_t chunk_overlap_pct);

// The chunk texts of one section, in order. A text of at most `size` characters is one chunk, unchanged;
// otherwise every chunk is trimmed and chunks that are only white space are dropped.
std::vector<std::string> chunk_text(std::string_view text, const ChunkParams& params);

// All chunks of one file, numbered from 0; each keeps its own section's page. Chunks that are empty after
// trimming white space are left out (and take no number).
std::vector<ChunkDraft> chunk_sections(const std::vector<ParsedSection>& sections,
                                       std::uint64_t chunk_size_chars, std::uint8_t chunk_overlap_pct);

}  // namespace tovik
