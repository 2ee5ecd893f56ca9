// The chunker's boundary search and cutting loop, over a window of decoded characters so that positions
// are counted in Unicode scalar values and indexed in constant time.
#include "indexer/chunker.hpp"

#include <algorithm>
#include <vector>

#include "core/text.hpp"

namespace tovik {
namespace {

constexpr std::uint64_t kMinChars = 256;
constexpr std::uint8_t kMaxOverlapPct = 50;

// A run of characters of the text decoded into an array, with the byte offset of each, so that positions
// count Unicode scalar values and are indexed in constant time while only one chunk's worth of characters
// (not the whole text, at four bytes each) is held at a time.
struct Window {
  std::u32string chars;
  std::vector<std::size_t> offsets;  // offsets[i]: byte offset of chars[i]; one more entry for the end
  bool reaches_end = false;          // the window runs to the end of the text
};

// Decodes up to `count` characters of `text` from byte offset `from`.
void decode_window(std::string_view text, std::size_t from, std::size_t count, Window& out) {
  out.chars.clear();
  out.offsets.clear();
  std::size_t pos = from;
  while (out.chars.size() < count && pos < text.size()) {
    out.offsets.push_back(pos);
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {  // most text is ASCII: skip the decoder
      out.chars.push_back(byte);
      ++pos;
      continue;
    }
    // Parsed text is valid UTF-8; a stray invalid byte still occupies one position.
    out.chars.push_back(next_scalar(text, pos).value_or(U'\uFFFD'));
  }
  out.offsets.push_back(pos);
  out.reaches_end = pos >= text.size();
}

bool is_sentence_mark(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?';
}

// The end of a chunk that starts at `start` and may not pass `hard` (hard < chars.size()).
std::size_t find_boundary(const std::u32string& chars, std::size_t start, std::size_t hard,
                          const ChunkParams& p) {
  const std::size_t by_window = p.window > hard ? 0 : hard - p.window;
  const std::size_t lo = std::max<std::size_t>(by_window, start + p.half);
  if (lo + 1 < hard) {
    for (std::size_t e = hard; e >= lo + 2; --e) {
      if (chars[e - 1] == U'\n' && chars[e - 2] == U'\n') return e;
    }
    for (std::size_t e = hard; e >= lo + 2; --e) {
      if (is_sentence_mark(chars[e - 1]) && is_white_space(chars[e])) return e;
    }
  }
  for (std::size_t e = hard; e >= lo + 1; --e) {
    if (is_white_space(chars[e - 1])) return e;
  }
  return hard;
}

}  // namespace

ChunkParams derive_chunk_params(std::uint64_t chunk_size_chars, std::uint8_t chunk_overlap_pct) {
  ChunkParams p;
  p.size = chunk_size_chars > kMinChars ? chunk_size_chars : kMinChars;
  const std::uint8_t pct = std::min(chunk_overlap_pct, kMaxOverlapPct);
  const float fraction = static_cast<float>(pct) / 100.0f;
  p.overlap = static_cast<std::uint64_t>(fraction * static_cast<float>(p.size));
  p.window = p.overlap > kMinChars ? p.overlap : kMinChars;
  p.half = p.size / 2;
  return p;
}

std::vector<std::string> chunk_text(std::string_view text, const ChunkParams& params) {
  std::vector<std::string> chunks;
  if (text.empty()) return chunks;
  // Each step looks at the characters from the chunk's start up to and including its hard limit (the
  // sentence test reads the character just after a candidate end).
  const std::size_t span = params.size + 1;
  Window window;
  decode_window(text, 0, span, window);
  if (window.reaches_end && window.chars.size() <= params.size) {
    chunks.emplace_back(text);
    return chunks;
  }
  std::size_t start_byte = 0;
  while (true) {
    // Positions below are relative to the chunk's start; `n` is the characters left in the text when
    // the window reaches its end, else larger than the hard limit.
    const bool last = window.reaches_end && window.chars.size() <= params.size;
    const std::size_t hard = params.size;
    const std::size_t end = last ? window.chars.size() : find_boundary(window.chars, 0, hard, params);
    const std::string_view piece = text.substr(start_byte, window.offsets[end] - start_byte);
    const std::string_view trimmed = trim_white_space(piece);
    if (!trimmed.empty()) chunks.emplace_back(trimmed);
    if (last) break;
    const std::size_t next = end > params.overlap ? end - params.overlap : end;
    start_byte = window.offsets[next];
    decode_window(text, start_byte, span, window);
  }
  return chunks;
}

std::vector<ChunkDraft> chunk_sections(const std::vector<ParsedSection>& sections,
                                       std::uint64_t chunk_size_chars, std::uint8_t chunk_overlap_pct) {
  const ChunkParams params = derive_chunk_params(chunk_size_chars, chunk_overlap_pct);
  std::vector<ChunkDraft> drafts;
  std::int64_t counter = 0;
  for (const ParsedSection& section : sections) {
    for (std::string& text : chunk_text(section.text, params)) {
      // A chunk of nothing but white space carries nothing to find; it is neither stored nor embedded.
      if (trim_white_space(text).empty()) continue;
      drafts.push_back(ChunkDraft{std::move(text), section.page, counter});
      ++counter;
    }
  }
  return drafts;
}

}  // namespace tovik
