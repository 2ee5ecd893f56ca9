// Leveled logging with targets ("tovik_lib::settings") and key=value fields. The process-wide filter and
// line format are installed once at start-up (app/logging); until then info and above go to stdout.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tovik {

enum class LogLevel { trace = 0, debug = 1, info = 2, warn = 3, error = 4 };

struct LogField {
  std::string_view key;
  std::string value;
};

// Decides whether a line of `level` under `target` is written. Thread-safe once installed.
class LogFilter {
 public:
  virtual ~LogFilter() = default;
  virtual bool enabled(LogLevel level, std::string_view target) const = 0;
};

struct LogConfig {
  const LogFilter* filter = nullptr;  // nullptr: info and above everywhere; must live for the process
  bool colour = false;
};

// Installs the filter and format. Call once, before other threads log.
void install_log_config(LogConfig config);
bool log_enabled(LogLevel level, std::string_view target);
// Writes one line: time, level, target, message, then the fields as key=value. Thread-safe; lines never
// interleave.
void log_line(LogLevel level, std::string_view target, std::string_view message,
              std::initializer_list<LogField> fields = {});

inline void log_debug(std::string_view target, std::string_view message, std::initializer_list<LogField> fields = {}) {
  log_line(LogLevel::debug, target, message, fields);
}
inline void log_info(std::string_view target, std::string_view message, std::initializer_list<LogField> fields = {}) {
  log_line(LogLevel::info, target, message, fields);
}
inline void log_warn(std::string_view target, std::string_view message, std::initializer_list<LogField> fields = {}) {
  log_line(LogLevel::warn, target, message, fields);
}
inline void log_error(std::string_view target, std::string_view message, std::initializer_list<LogField> fields = {}) {
  log_line(LogLevel::error, target, message, fields);
}

}  // namespace tovik
