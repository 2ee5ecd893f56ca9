#include "core/text.hpp"

#include <cstdint>
#include <cstring>

namespace tovik {

std::optional<char32_t> next_scalar(std::string_view s, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t b0 = byte(pos);
  std::size_t len = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    ++pos;
    return b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    ++pos;
    return std::nullopt;
  }
  if (pos + len > s.size()) {
    ++pos;
    return std::nullopt;
  }
  for (std::size_t i = 1; i < len; ++i) {
    const std::uint8_t b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return std::nullopt;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Reject overlong forms, surrogates and values past U+10FFFF.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return std::nullopt;
  }
  pos += len;
  return cp;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Most text is ASCII: eight bytes at a time while none has its high bit set.
    while (pos + sizeof(std::uint64_t) <= text.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + pos, sizeof word);
      if (word & 0x8080808080808080ull) break;
      pos += sizeof word;
    }
    if (pos < text.size() && !next_scalar(text, pos)) return false;
  }
  return true;
}

std::size_t char_count(std::string_view text) {
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < text.size()) {
    next_scalar(text, pos);
    ++count;
  }
  return count;
}

std::string_view truncate_chars(std::string_view text, std::size_t cap) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < cap && pos < text.size(); ++n) next_scalar(text, pos);
  return text.substr(0, pos);
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// The byte length of the White_Space scalar that ends `text`; 0 when it ends in anything else. A
// White_Space scalar is one to three bytes long and starts with a byte that is not a continuation byte,
// and reading from the front stops at every such byte, so the scalar read there is also the one the
// front-to-back reading ends with.
std::size_t trailing_white_space(std::string_view text) {
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    std::size_t pos = text.size() - length;
    if ((static_cast<std::uint8_t>(text[pos]) & 0xC0) == 0x80) continue;
    const auto c = next_scalar(text, pos);
    return c && pos == text.size() && is_white_space(*c) ? length : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    auto c = next_scalar(text, next);
    if (!c || !is_white_space(*c)) break;
    begin = next;
  }
  // From the back: a long line is not decoded to find where it ends.
  std::string_view rest = text.substr(begin);
  while (const std::size_t length = trailing_white_space(rest)) rest.remove_suffix(length);
  return rest;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    if (next_scalar(bytes, pos)) {
      out.append(bytes.substr(start, pos - start));
    } else {
      append_utf8(out, 0xFFFD);
    }
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

std::string single_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const auto scalar = next_scalar(text, pos);
    if (scalar && is_control(*scalar)) {
      out.push_back(' ');
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::optional<std::string> plain_text_fault(std::string_view text, std::string_view what, std::size_t cap) {
  // Counted only up to the cap: a ten-megabyte value is refused after cap + 1 scalar values.
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (++count > cap) return std::string(what) + " must be at most " + std::to_string(cap) + " characters";
    const auto scalar = next_scalar(text, pos);
    if (!scalar) return std::string(what) + " is not valid UTF-8";
    if (is_control(*scalar)) return std::string(what) + " must not contain control characters";
  }
  return std::nullopt;
}

}  // namespace tovik
