// Appending, reading and trimming the usage log. Each record opens and closes the file itself, so the
// file is whole after every call.
#include "telemetry/telemetry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>
#include <utility>

#include "core/fs.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/time.hpp"

namespace tovik {
namespace {

// Recording runs from record_event through append_locked, which writes one JSON line and hands
// over to trim_locked once the file is larger than kTelemetryTrimThreshold. Trimming and
// recent_events both load the file through read_events, which turns lines into events with
// parse_event_line and skips those it rejects. The steps that take a held lock as parameter rely
// on the caller owning write_lock_ and don't lock it again, because std::mutex is not recursive.
constexpr std::string_view kLogTarget = "tovik_lib::telemetry";

// Reads errno, so it must run straight after the failing call; a close in between could overwrite
// the value.
std::error_code last_error() {
  return {errno, std::system_category()};
}

// The newline belongs to the record, since read_events splits the file on it.
std::string event_line(const Event& event) {
  std::string line;
  line.reserve(128);
  line = to_json_text(event_to_json(event));
  line += '\n';
  return line;
}

}  // namespace

Json event_to_json(const Event& event) {
  Json out = Json::object();
  out["ts"] = event.ts;
  out["kind"] = event.kind;
  if (event.data) out["data"] = *event.data;
  return out;
}

std::optional<Event> parse_event_line(std::string_view line) {
  if (!is_valid_utf8(line)) return std::nullopt;
  if (trim_white_space(line).empty()) return std::nullopt;
  auto parsed = parse_json_strict(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& obj = *parsed;
  auto ts = obj.find("ts");
  auto kind = obj.find("kind");
  if (ts == obj.end() || kind == obj.end() || !kind->is_string()) return std::nullopt;
  Event event;
  // The unsigned case comes first because is_number_integer is true for unsigned values too. A
  // "ts" of 9223372036854775808 is one above the int64 maximum and is rejected here instead of
  // turning negative in the cast.
  if (ts->is_number_unsigned()) {
    const auto n = ts->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    event.ts = static_cast<std::int64_t>(n);
  } else if (ts->is_number_integer()) {
    event.ts = ts->get<std::int64_t>();
  } else {
    return std::nullopt;
  }
  event.kind = kind->get<std::string>();
  if (auto data = obj.find("data"); data != obj.end() && !data->is_null()) event.data = *data;
  return event;
}

Telemetry::Telemetry(std::filesystem::path path, bool enabled) : path_(std::move(path)), enabled_(enabled) {}

bool Telemetry::is_enabled() const {
  std::shared_lock lock(enabled_mutex_);
  return enabled_;
}

void Telemetry::set_enabled(bool value) {
  std::unique_lock lock(enabled_mutex_);
  enabled_ = value;
}

void Telemetry::record_event(std::string kind, std::optional<Json> data) {
  // The switch is read once and its lock released before write_lock_ is taken, so an event already
  // past this test is still written when recording is switched off meanwhile.
  if (!is_enabled()) return;
  const Event event{now_unix_ms(), std::move(kind), std::move(data)};
  std::unique_lock lock(write_lock_);
  if (auto appended = append_locked(lock, event); !appended) {
    // The usage log is a convenience: losing one event must never disturb the caller.
    log_debug(kLogTarget, "telemetry record failed (ignored)", {{"error", app_error_fmt(appended.error())}});
  }
}

Status Telemetry::append_locked(const std::unique_lock<std::mutex>& held, const Event& event) {
  const std::string line = event_line(event);
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail(io_error("open", path_, last_error()));
  // write may take only part of the line: if 60 of 100 bytes go out, the next round sends the
  // remaining 40. EINTR means nothing was written, so the same range is tried again.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const auto ec = last_error();
      ::close(fd);
      return fail(io_error("write", path_, ec));
    }
    done += static_cast<std::size_t>(n);
  }
  // Measured after the append, so the size includes the new line. A file of exactly 1,280,000
  // bytes is left alone.
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const auto ec = last_error();
    ::close(fd);
    return fail(io_error("stat", path_, ec));
  }
  if (::close(fd) != 0) return fail(io_error("close", path_, last_error()));
  if (static_cast<std::uint64_t>(info.st_size) <= kTelemetryTrimThreshold) return {};
  return trim_locked(held);
}

Status Telemetry::trim_locked(const std::unique_lock<std::mutex>& held) {
  auto events = read_events(held);
  if (!events) return fail(std::move(events).error());
  const std::size_t count = events->size();
  // With 3000 events the first 500 are dropped; with 2000 the start is 0. Without the comparison
  // the unsigned subtraction would wrap around.
  const std::size_t first = count > kTelemetryKeptEvents ? count - kTelemetryKeptEvents : 0;
  std::string bytes;
  // Events are written anew from their parsed form, so lines that did not parse disappear from the
  // log here.
  for (std::size_t i = first; i < count; ++i) bytes += event_line((*events)[i]);
  // The rewrite replaces the only copy of the log, so its data reaches the device before the rename.
  return write_atomic(path_, bytes, Durability::sync);
}

Result<std::vector<Event>> Telemetry::read_events(const std::unique_lock<std::mutex>& /*held*/) const {
  std::vector<Event> out;
  std::error_code ec;
  (void)std::filesystem::status(path_, ec);
  // A missing file is reported through ec as well, so a log not yet created gives an empty list
  // instead of a read error.
  if (ec) return out;
  auto bytes = read_file_bytes(path_);
  if (!bytes) return fail(std::move(bytes).error());
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a newline ends the loop through the empty view; npos + 1 would wrap to 0
    // and yield the same text forever.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto event = parse_event_line(line)) out.push_back(std::move(*event));
  }
  return out;
}

Result<std::vector<Event>> Telemetry::recent_events(std::uint64_t n) {
  std::unique_lock lock(write_lock_);
  auto events = read_events(lock);
  if (!events) return events;
  // With 5 events and n = 2 the first 3 are erased. The cast can't overflow, as n is below the
  // list's size here.
  if (events->size() > n) events->erase(events->begin(), events->end() - static_cast<std::ptrdiff_t>(n));
  return events;
}

}  // namespace tovik
