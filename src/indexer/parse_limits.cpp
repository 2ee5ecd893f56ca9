// The texts of the limit errors.
#include "indexer/parse_limits.hpp"

#include <string>

#include "core/fs.hpp"

namespace tovik {
namespace {

// The error builders below and is_bound_error share these pieces, so a rewording here changes both
// together. Text added before a head or after a tail in a builder would stop the match.
constexpr std::string_view kTooLong = "PDF text extraction took too long: ";
constexpr std::string_view kFileTextHead = "the file holds more than ";
constexpr std::string_view kFileTextTail =
    " of text, the most one file may hold; split it into smaller files to index it";
constexpr std::string_view kPageTextTail = " of text, the most one PDF page may hold";

}  // namespace

AppError text_limit_error(const std::filesystem::path& path, std::uint64_t limit) {
  return AppError::parse_error(
      path_to_utf8(path), std::string(kFileTextHead) + describe_bytes(limit) + std::string(kFileTextTail));
}

AppError time_limit_error(std::string file, std::string_view detail) {
  return AppError::parse_error(std::move(file), std::string(kTooLong) + std::string(detail));
}

AppError page_text_limit_error(std::string file, std::string_view page, std::uint64_t limit) {
  return AppError::parse_error(std::move(file), std::string(page) + " holds more than " +
                                                    describe_bytes(limit) + std::string(kPageTextTail));
}

// Recognizes a bound error by its wording, since its kind is the same as any other parse_error.
// The page error opens with the caller's `page` text, so only its tail can be matched.
bool is_bound_error(const AppError& error) {
  if (error.kind() != ErrorKind::parse_error) return false;
  const std::string& detail = error.second();
  return detail.starts_with(kTooLong) || detail.ends_with(kPageTextTail) ||
         (detail.starts_with(kFileTextHead) && detail.ends_with(kFileTextTail));
}

// A unit is used only when it divides evenly, so nothing is rounded: 4096 gives "4 KiB", but 1536
// stays "1536 bytes".
std::string describe_bytes(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = kKiB * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string describe_duration(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  // Only whole minutes use this form; 90'000 ms falls through to "90 s", and zero gives "0 s".
  if (ms >= 60'000 && ms % 60'000 == 0) return std::to_string(ms / 60'000) + " min";
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  // Adding 1000 keeps the leading zeros of the fraction: 1050 ms gives 50 + 1000 = "1050", cut to
  // "050", then trimmed to "1.05". The remainder is not zero here, so the trimming stops at a
  // digit.
  std::string text = std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 + 1000).substr(1);
  while (text.back() == '0') text.pop_back();
  return text + " s";
}

}  // namespace tovik
