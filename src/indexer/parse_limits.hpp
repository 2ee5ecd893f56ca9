// What parsing one file may cost at most: bounds no ordinary document comes near, so that a hostile or
// broken file fails with a clear error instead of holding a run (and its memory) for minutes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/cancel.hpp"
#include "core/error.hpp"

namespace tovik {

// Plain value. The defaults are the program's; tests lower them to reach them with small files.
struct ParseLimits {
  // Text one file may give (the bytes of a text or Markdown file, the text of a DOCX or PDF).
  std::uint64_t text_bytes = std::uint64_t{50} << 20;
  // Text one PDF page may give.
  std::uint64_t page_text_bytes = std::uint64_t{4} << 20;
  // Time the PDF reader may take for one page (the first includes opening the document), and in all.
  std::chrono::milliseconds page_time{30'000};
  std::chrono::milliseconds document_time{600'000};
};

class PdfHelpers;

// What a parse is given besides the file. `cancel` and `pdf`, when set, must outlive the parse. Without
// `pdf` a PDF is read by a helper started for it alone.
struct ParseOptions {
  ParseLimits limits;
  const CancelToken* cancel = nullptr;
  PdfHelpers* pdf = nullptr;
};

// parse_error naming `path`: it gives more text than `limit` bytes, the most one file may give.
AppError text_limit_error(const std::filesystem::path& path, std::uint64_t limit);

// parse_error naming `file`: the PDF reader took longer than a time bound, as `detail` says.
AppError time_limit_error(std::string file, std::string_view detail);

// parse_error naming `file`: `page` ("page 3", "a page") gives more than `limit` bytes of text.
AppError page_text_limit_error(std::string file, std::string_view page, std::uint64_t limit);

// Whether `error` is one of the three above: the file hit a bound rather than being unreadable.
bool is_bound_error(const AppError& error);

// "50 MiB", "4 KiB", "1000 bytes": a limit as the messages show it.
std::string describe_bytes(std::uint64_t bytes);

// "30 s", "1.5 s", "10 min".
std::string describe_duration(std::chrono::milliseconds duration);

}  // namespace tovik
