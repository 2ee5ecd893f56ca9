// Version parsing and ordering.
#include "updater/version.hpp"

#include <algorithm>
#include <charconv>

namespace tovik {
namespace {

// Reads dotted version text into numbers and pre-release identifiers, and orders two such values.
// Parsing peels the text from the outside in: leading "v", build part, pre-release part, then the
// dotted numbers, and one bad piece refuses the whole text. Comparison works on the parsed parts
// alone, so spelling differences such as a "v" or a missing trailing zero do not affect the order.
constexpr std::size_t kMaxNumbers = 3;

// Empty parts are kept: "1..2" gives "1", "" and "2", and empty text gives one empty part.
// parse_version relies on this, since the empty part is what makes it refuse such text.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> to_number(std::string_view text) {
  if (!all_digits(text)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone are not enough: a number too large for 64 bits sets ec and is refused instead of
  // wrapping.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const auto na = to_number(a);
  const auto nb = to_number(b);
  // Comparing as numbers puts "9" before "10", which text order would reverse; "01" and "1" come
  // out equal.
  if (na && nb) return *na <=> *nb;
  if (na) return std::strong_ordering::less;
  if (nb) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // The build part goes first, so a dash inside it, as in "1.2+a-b", does not start a pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  std::string_view core = text;
  std::string_view pre;
  // Only the first dash separates: "1.0-rc-1" has the numbers 1 and 0 and the single identifier
  // "rc-1".
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
  }
  Version version;
  const auto numbers = split(core, '.');
  if (numbers.size() > kMaxNumbers) return std::nullopt;
  for (std::string_view part : numbers) {
    const auto number = to_number(part);
    if (!number) return std::nullopt;
    version.numbers.push_back(*number);
  }
  if (!pre.empty()) {
    for (std::string_view part : split(pre, '.')) {
      if (!is_identifier(part)) return std::nullopt;
      version.prerelease.emplace_back(part);
    }
  }
  return version;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  for (std::size_t i = 0; i < kMaxNumbers; ++i) {
    // Padding with zero makes "1.2" equal to "1.2.0".
    const std::uint64_t x = i < a.numbers.size() ? a.numbers[i] : 0;
    const std::uint64_t y = i < b.numbers.size() ? b.numbers[i] : 0;
    if (x != y) return x <=> y;
  }
  if (a.prerelease.empty() || b.prerelease.empty()) {
    // A release sorts after any of its pre-releases.
    return b.prerelease.size() == 0
               ? (a.prerelease.empty() ? std::strong_ordering::equal : std::strong_ordering::less)
               : std::strong_ordering::greater;
  }
  const std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto order = compare_identifier(a.prerelease[i], b.prerelease[i]); order != 0) return order;
  }
  // All shared identifiers are equal here, so the shorter list comes first: "1.0-alpha" before
  // "1.0-alpha.1".
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace tovik
