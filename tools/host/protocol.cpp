// Reading request lines and building reply and event lines.
#include "protocol.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/export_bytes.hpp"

namespace tovik {

void LineWriter::write_json(const Json& value) {
  write_line(to_json_text(value));
}

void LineWriter::write_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::lock_guard lock(mutex_);
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the reader has gone away; there is no one left to tell
    }
    done += static_cast<std::size_t>(n);
  }
}

void LineEventSink::emit(std::string_view event, const Json& payload) {
  Json line = Json::object();
  line["event"] = event;
  line["payload"] = payload;
  writer_.write_json(line);
}

LineReader::~LineReader() {
  std::free(buffer_);
}

std::optional<std::string_view> LineReader::next() {
  std::size_t scanned = start_;
  for (;;) {
    const void* end = size_ > scanned ? std::memchr(buffer_ + scanned, '\n', size_ - scanned) : nullptr;
    if (end != nullptr) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(end) - buffer_);
      std::string_view line(buffer_ + start_, at - start_);
      start_ = at + 1;
      return line;
    }
    scanned = size_;
    if (ended_) {
      if (start_ == size_) return std::nullopt;
      std::string_view line(buffer_ + start_, size_ - start_);
      start_ = size_;
      return line;
    }
    if (start_ > 0) {
      // Lines already handed out are dropped before reading on.
      std::memmove(buffer_, buffer_ + start_, size_ - start_);
      size_ -= start_;
      scanned -= start_;
      start_ = 0;
    }
    if (capacity_ - size_ < 64 * 1024) {
      const std::size_t grown = std::max<std::size_t>(capacity_ * 2, 256 * 1024);
      char* bigger = static_cast<char*>(std::realloc(buffer_, grown));
      if (bigger == nullptr) {
        ended_ = true;  // out of memory: end the input rather than crash
        continue;
      }
      buffer_ = bigger;
      capacity_ = grown;
    }
    const ssize_t n = ::read(fd_, buffer_ + size_, capacity_ - size_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
      continue;
    }
    size_ += static_cast<std::size_t>(n);
  }
}

HostRequest parse_request_line(std::string_view line) {
  HostRequest request;
  request.id = nullptr;
  // An export's byte list is read straight into bytes, up to its cap (platform/export_bytes.hpp).
  auto parsed = parse_json_strict(line, kMaxJsonDepth, call_byte_list());
  if (!parsed) {
    request.error = "invalid request: " + parsed.error();
    return request;
  }
  if (!parsed->is_object()) {
    request.error = "invalid request: expected an object with \"id\", \"cmd\" and \"payload\"";
    return request;
  }
  if (auto id = parsed->find("id"); id != parsed->end()) request.id = *id;
  auto cmd = parsed->find("cmd");
  if (cmd == parsed->end() || !cmd->is_string()) {
    request.error = "invalid request: \"cmd\" must be a string";
    return request;
  }
  request.cmd = cmd->get<std::string>();
  auto payload = parsed->find("payload");
  if (payload == parsed->end() || payload->is_null()) {
    request.payload = Json::object();
  } else if (!payload->is_object()) {
    request.error = "invalid request: \"payload\" must be an object";
  } else {
    request.payload = std::move(*payload);  // moved: an export's payload holds its whole content
  }
  return request;
}

Json reply_line(const Json& id, bool ok, Json value) {
  Json line = Json::object();
  line["id"] = id;
  line["ok"] = ok;
  if (value.is_binary()) {
    // Byte results (read_pdf_bytes) reach the page as an array of integers 0 to 255.
    Json list = Json::array();
    for (std::uint8_t b : value.get_binary()) list.push_back(b);
    value = std::move(list);
  }
  line[ok ? "result" : "error"] = std::move(value);
  return line;
}

}  // namespace tovik
