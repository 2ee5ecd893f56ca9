// Splits a server-sent event stream into the payloads of its "data:" lines. Bytes are collected across
// network chunks and decoded as UTF-8 only once an event is complete, so a character split between two
// chunks arrives whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// Not thread-safe; one owner (the call reading the stream).
class SseReader {
 public:
  // Appends bytes and returns the payloads of every event they complete, in order. Lines may end in
  // CRLF, CR or LF; a blank line ends an event.
  std::vector<std::string> feed(std::string_view bytes);
  // At the end of the body: the payloads of a last event whose blank line never came.
  std::vector<std::string> finish();

 private:
  void end_event(std::vector<std::string>& out);

  std::string pending_;                   // bytes of the unfinished line
  std::vector<std::string> event_lines_;  // raw lines of the unfinished event
};

// The payload of one event line: white space trimmed, at least 5 bytes, starting with "data:"; every
// leading repetition of "data:" is removed and the rest trimmed again. Nothing for other lines.
std::optional<std::string> sse_data_payload(std::string_view line);

}  // namespace tovik
