// The headless host's JSON-lines protocol: request lines in, reply and event lines out, every output
// line written whole and in order through one locked writer.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "platform/event_sink.hpp"

namespace tovik {

// Writes whole lines to a file descriptor. Thread-safe: lines never interleave.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  // Writes the compact JSON text of `value` and a line feed.
  void write_json(const Json& value);
  // Writes `text` (no line feed in it) and a line feed.
  void write_line(std::string_view text);

 private:
  std::mutex mutex_;
  int fd_;  // guarded by mutex_
};

// Events become {"event": NAME, "payload": ...} lines. Thread-safe.
class LineEventSink final : public EventSink {
 public:
  // `writer` must outlive this sink.
  explicit LineEventSink(LineWriter& writer) : writer_(writer) {}
  void emit(std::string_view event, const Json& payload) override;

 private:
  LineWriter& writer_;
};

// One request line read: the id to echo (null when unknown), and either the command and its payload
// or the reason the line was refused.
struct HostRequest {
  Json id;
  std::string cmd;
  Json payload;
  std::optional<std::string> error;
};
HostRequest parse_request_line(std::string_view line);

// {"id", "ok": true, "result"} or {"id", "ok": false, "error"}.
Json reply_line(const Json& id, bool ok, Json value);

}  // namespace tovik
