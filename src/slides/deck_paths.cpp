// Deck file paths and the deck-id check that guards them.
#include "slides/deck_paths.hpp"

#include <charconv>
#include <string>

#include "core/text.hpp"

namespace tovik {

namespace {

// Room for ".json" and the other suffixes the store adds, inside a file name's 255 bytes.
constexpr std::size_t kMaxDeckIdBytes = 200;
constexpr std::size_t kShownIdChars = 64;

// Characters that are invisible or turn the text around them (U+202E shows "deck\u202Efdp.json" as
// "decknosj.pdf"): a file name holding one does not read as what it is.
bool hides_or_reorders(char32_t c) {
  return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

// The id as an error shows it: at most kShownIdChars characters, each one that cannot be shown as it is
// (a bad byte, a control character, one of the above) as U+FFFD.
std::string shown_id(std::string_view id) {
  std::string out;
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < id.size();) {
    if (++count > kShownIdChars) return out + "\u2026";
    const std::size_t start = pos;
    const auto scalar = next_scalar(id, pos);
    if (!scalar || is_control(*scalar) || hides_or_reorders(*scalar)) {
      append_utf8(out, 0xFFFD);
    } else {
      out.append(id.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace

Status check_deck_id(std::string_view id) {
  const auto refuse = [id] { return fail(AppError::invalid_path(shown_id(id))); };
  if (id.empty() || id == "." || id == ".." || id.size() > kMaxDeckIdBytes) return refuse();
  for (unsigned char c : id) {
    if (c == '/' || c == '\\' || c == ':') return refuse();
  }
  for (std::size_t pos = 0; pos < id.size();) {
    const auto scalar = next_scalar(id, pos);
    if (!scalar || is_control(*scalar) || hides_or_reorders(*scalar)) return refuse();
  }
  if (ascii_lower(id) == "index") return refuse();
  return {};
}

std::filesystem::path slides_dir(const std::filesystem::path& data_dir) {
  return data_dir / "slides";
}

std::filesystem::path index_path(const std::filesystem::path& data_dir) {
  return slides_dir(data_dir) / "index.json";
}

Result<std::filesystem::path> deck_path(const std::filesystem::path& data_dir, std::string_view id) {
  if (auto checked = check_deck_id(id); !checked) return std::unexpected(checked.error());
  return slides_dir(data_dir) / (std::string(id) + ".json");
}

Result<std::filesystem::path> history_dir(const std::filesystem::path& data_dir, std::string_view id) {
  if (auto checked = check_deck_id(id); !checked) return std::unexpected(checked.error());
  return slides_dir(data_dir) / "history" / std::string(id);
}

Result<std::filesystem::path> snapshot_path(const std::filesystem::path& data_dir, std::string_view id,
                                            std::int64_t version) {
  auto dir = history_dir(data_dir, id);
  if (!dir) return dir;
  return *dir / (std::to_string(version) + ".json");
}

std::optional<std::int64_t> snapshot_version(const std::filesystem::path& file_name) {
  const std::string name = file_name.filename().string();
  if (name.size() < 6 || !name.ends_with(".json")) return std::nullopt;
  std::string_view stem(name.data(), name.size() - 5);
  bool negative = false;
  if (stem.front() == '+' || stem.front() == '-') {
    negative = stem.front() == '-';
    stem.remove_prefix(1);
  }
  if (stem.empty()) return std::nullopt;
  for (char c : stem) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parsed with the sign so that the lowest value (-9223372036854775808) still fits.
  std::string digits = (negative ? "-" : "") + std::string(stem);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // Only the name the store itself writes for a version counts ("5.json", not "+5.json", "05.json" or
  // "-0.json"): a restore looks the version up by that name, so the history lists nothing it cannot find.
  if (std::to_string(value) + ".json" != name) return std::nullopt;
  return value;
}

}  // namespace tovik
