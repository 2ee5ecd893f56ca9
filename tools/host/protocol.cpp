// Reading request lines and building reply and event lines.
#include "protocol.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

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

HostRequest parse_request_line(std::string_view line) {
  HostRequest request;
  request.id = nullptr;
  auto parsed = parse_json_strict(line);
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
    request.payload = *payload;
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
