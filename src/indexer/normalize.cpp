// normalize_text, line by line.
#include "indexer/normalize.hpp"

#include "core/text.hpp"

namespace tovik {
namespace {

bool is_ascii_text(unsigned char byte) {
  return byte > ' ' && byte < 0x80;
}

void append_collapsed(std::string& out, std::string_view line) {
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < line.size()) {
    // Most text is ASCII: a run of printable ASCII is copied whole instead of decoded and encoded again.
    std::size_t run = pos;
    while (run < line.size() && is_ascii_text(static_cast<unsigned char>(line[run]))) ++run;
    if (run > pos) {
      if (pending_space) out += ' ';
      pending_space = false;
      out.append(line.substr(pos, run - pos));
      pos = run;
      continue;
    }
    const char32_t c = next_scalar(line, pos).value_or(U'\uFFFD');
    if (is_white_space(c)) {
      pending_space = true;
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    append_utf8(out, c);
  }
}

}  // namespace

std::string normalize_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool previous_blank = true;
  std::size_t line_start = 0;
  while (line_start <= text.size()) {
    std::size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    const std::string_view line = trim_white_space(text.substr(line_start, line_end - line_start));
    if (line.empty()) {
      if (!previous_blank) out += "\n\n";
      previous_blank = true;
    } else {
      if (!out.empty() && out.back() != '\n') out += '\n';
      append_collapsed(out, line);
      previous_blank = false;
    }
    line_start = line_end + 1;
  }
  // Trimmed in place: for a large document a trimmed copy would hold its text a third time.
  const std::string_view trimmed = trim_white_space(out);
  const std::size_t start = static_cast<std::size_t>(trimmed.data() - out.data());
  const std::size_t length = trimmed.size();
  out.erase(start + length);
  out.erase(0, start);
  return out;
}

}  // namespace tovik
