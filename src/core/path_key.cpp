// path_key and its inverse.
#include "core/path_key.hpp"

#include <optional>

#include "core/hex.hpp"
#include "core/text.hpp"

namespace tovik {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kLiteralMark = "__";

// Upper-case digits only, unlike hex_digit_value: path_key writes them so, and a path has one key.
std::optional<int> hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// The escape at `pos` (just after a U+FFFD): the bytes it stands for, or nothing when it is not one.
std::optional<std::string> escape_at(std::string_view key, std::size_t pos) {
  if (pos + 2 > key.size()) return std::nullopt;
  if (key.substr(pos, 2) == kLiteralMark) return std::string(kReplacement);
  const auto high = hex_value(key[pos]);
  const auto low = hex_value(key[pos + 1]);
  if (!high || !low) return std::nullopt;
  return std::string(1, static_cast<char>(*high * 16 + *low));
}

}  // namespace

std::string path_key(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  if (is_valid_utf8(bytes) && bytes.find(kReplacement) == std::string::npos) return bytes;
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> scalar = next_scalar(bytes, pos);
    if (scalar && *scalar != U'\uFFFD' && pos > start) {
      out.append(bytes, start, pos - start);
      continue;
    }
    out += kReplacement;
    if (scalar && *scalar == U'\uFFFD' && pos - start == kReplacement.size()) {
      out += kLiteralMark;
      continue;
    }
    // One byte that does not start valid UTF-8; the decoder is restarted after it.
    const auto byte = static_cast<unsigned char>(bytes[start]);
    append_hex_byte(out, byte, HexCase::upper);
    pos = start + 1;
  }
  return out;
}

std::filesystem::path path_from_key(std::string_view key) {
  if (key.find(kReplacement) == std::string_view::npos) return std::filesystem::path(std::string(key));
  std::string out;
  std::size_t pos = 0;
  while (pos < key.size()) {
    if (key.substr(pos, kReplacement.size()) == kReplacement) {
      const auto bytes = escape_at(key, pos + kReplacement.size());
      if (!bytes) return std::filesystem::path(std::string(key));
      out += *bytes;
      pos += kReplacement.size() + 2;
      continue;
    }
    out += key[pos++];
  }
  return std::filesystem::path(std::move(out));
}

std::string path_key_display(std::string_view key) {
  if (key.find(kReplacement) == std::string_view::npos) return std::string(key);
  std::string out;
  std::size_t pos = 0;
  while (pos < key.size()) {
    if (key.substr(pos, kReplacement.size()) == kReplacement) {
      out += kReplacement;
      pos += kReplacement.size();
      if (escape_at(key, pos)) pos += 2;
      continue;
    }
    out += key[pos++];
  }
  return out;
}

}  // namespace tovik
