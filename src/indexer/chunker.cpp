// The chunker's boundary search and cutting loop, over an array of characters so that positions are
// counted in Unicode scalar values and indexed in constant time.
#include "indexer/chunker.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace tovik {
namespace {

constexpr std::uint64_t kMinChars = 256;
constexpr std::uint8_t kMaxOverlapPct = 50;

std::u32string decode(std::string_view text) {
  std::u32string chars;
  chars.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {  // most text is ASCII: skip the decoder
      chars.push_back(byte);
      ++pos;
      continue;
    }
    // Parsed text is valid UTF-8; a stray invalid byte still occupies one position.
    chars.push_back(next_scalar(text, pos).value_or(U'\uFFFD'));
  }
  return chars;
}

std::string encode(const std::u32string& chars, std::size_t from, std::size_t to) {
  std::string out;
  out.reserve(to - from);
  for (std::size_t i = from; i < to; ++i) {
    if (chars[i] < 0x80) {
      out.push_back(static_cast<char>(chars[i]));
    } else {
      append_utf8(out, chars[i]);
    }
  }
  return out;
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
  const std::u32string chars = decode(text);
  const std::size_t n = chars.size();
  if (n == 0) return chunks;
  if (n <= params.size) {
    chunks.emplace_back(text);
    return chunks;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t hard = start + params.size;
    const std::size_t end = hard >= n ? n : find_boundary(chars, start, hard, params);
    const std::string piece = encode(chars, start, end);
    const std::string_view trimmed = trim_white_space(piece);
    if (!trimmed.empty()) chunks.emplace_back(trimmed);
    if (end >= n) break;
    const std::size_t length = end - start;
    start = length > params.overlap ? end - params.overlap : end;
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
      drafts.push_back(ChunkDraft{std::move(text), section.page, counter});
      ++counter;
    }
  }
  return drafts;
}

}  // namespace tovik
