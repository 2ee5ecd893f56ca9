// Event-stream splitting: line ends, blank-line event ends, per-event UTF-8 decoding.
#include "llm/sse_reader.hpp"

#include "core/text.hpp"

namespace tovik {

std::optional<std::string> sse_data_payload(std::string_view line) {
  line = trim_white_space(line);
  if (line.size() < 5 || !line.starts_with("data:")) return std::nullopt;
  while (line.starts_with("data:")) line.remove_prefix(5);
  return std::string(trim_white_space(line));
}

void SseReader::end_event(std::vector<std::string>& out) {
  for (const std::string& raw : event_lines_) {
    // The event is complete here, so every multi-byte character in it is whole.
    const std::string line = to_valid_utf8(raw);
    if (auto payload = sse_data_payload(line)) out.push_back(std::move(*payload));
  }
  event_lines_.clear();
}

std::vector<std::string> SseReader::feed(std::string_view bytes) {
  std::vector<std::string> out;
  pending_.append(bytes);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = pending_.find_first_of("\r\n", start);
    if (end == std::string::npos) break;
    std::size_t next = end + 1;
    if (pending_[end] == '\r') {
      // A CR at the very end may be the first half of a CRLF: wait for the next byte.
      if (next == pending_.size()) break;
      if (pending_[next] == '\n') ++next;
    }
    if (end == start) {
      end_event(out);
    } else {
      event_lines_.emplace_back(pending_, start, end - start);
    }
    start = next;
  }
  pending_.erase(0, start);
  return out;
}

std::vector<std::string> SseReader::finish() {
  std::vector<std::string> out;
  if (!pending_.empty()) {
    std::string_view rest(pending_);
    if (rest.ends_with('\r')) rest.remove_suffix(1);
    if (!rest.empty()) event_lines_.emplace_back(rest);
    pending_.clear();
  }
  end_event(out);
  return out;
}

}  // namespace tovik
