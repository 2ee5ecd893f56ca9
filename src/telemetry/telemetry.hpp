// The local usage log: Event records appended as JSON lines to "telemetry.jsonl" in the configuration
// folder while recording is switched on, trimmed to the newest events when the file grows too large.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

namespace tovik {

// One line of the log. `ts` is Unix milliseconds; `data` absent leaves the "data" key out.
struct Event {
  std::int64_t ts = 0;
  std::string kind;
  std::optional<Json> data;
  bool operator==(const Event&) const = default;
};

// {"ts", "kind"[, "data"]}, in that order.
Json event_to_json(const Event& event);
// Reads one log line; nothing when it is not an event (blank, malformed, a repeated key, a missing or
// mistyped "ts"/"kind"). "data": null reads as absent.
std::optional<Event> parse_event_line(std::string_view line);

inline constexpr std::uint64_t kTelemetryTrimThreshold = 1'280'000;  // bytes; larger triggers a trim
inline constexpr std::size_t kTelemetryKeptEvents = 2500;

// The one shared sink, held by AppState. Thread-safe: every access to the file goes through
// write_lock(), and the enabled switch has a lock of its own; the two are never held together.
class Telemetry {
 public:
  // `path` is the log file itself (configuration folder + "telemetry.jsonl").
  Telemetry(std::filesystem::path path, bool enabled);
  Telemetry(const Telemetry&) = delete;
  Telemetry& operator=(const Telemetry&) = delete;

  // Appends one event while enabled; does nothing at all while disabled. Never fails: a write error is
  // logged at debug level and dropped.
  void record_event(std::string kind, std::optional<Json> data = std::nullopt);
  bool is_enabled() const;
  void set_enabled(bool value);

  // Every parsed event in file order; an empty list when the file does not exist; io when it cannot
  // be opened. The caller holds write_lock() through `held`.
  Result<std::vector<Event>> read_events(const std::unique_lock<std::mutex>& held) const;
  // The last `n` events in file order (all of them when there are at most `n`). Takes write_lock().
  Result<std::vector<Event>> recent_events(std::uint64_t n);

  const std::filesystem::path& path() const { return path_; }
  std::mutex& write_lock() { return write_lock_; }

 private:
  Status append_locked(const std::unique_lock<std::mutex>& held, const Event& event);
  Status trim_locked(const std::unique_lock<std::mutex>& held);

  const std::filesystem::path path_;
  mutable std::shared_mutex enabled_mutex_;
  bool enabled_;           // guarded by enabled_mutex_
  std::mutex write_lock_;  // serialises appends, trims, reads and clearing of the file
};

}  // namespace tovik
