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

// Reads lines from a file descriptor. The buffer grows in place (realloc), so a request line of hundreds
// of MiB (an export's byte list) is held once, never twice while it grows. Not thread-safe; one owner.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  // The next line without its line feed, valid until the next call; nothing at the end of input (a last
  // line without a line feed is still returned).
  std::optional<std::string_view> next();

 private:
  int fd_;
  char* buffer_ = nullptr;
  std::size_t size_ = 0;      // bytes held
  std::size_t capacity_ = 0;  // bytes allocated
  std::size_t start_ = 0;     // where the next line begins
  bool ended_ = false;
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
