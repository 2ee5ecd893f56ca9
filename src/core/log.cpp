// The line writer behind log_line. Lines go to standard output, one write per line under one lock.
#include "core/log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace tovik {
namespace {

// Builds each log entry as one complete string and writes it to standard output under a mutex, so
// lines from different threads do not interleave. log_line first asks log_enabled, then joins
// timestamp, level, target, message and fields. Both functions read the shared configuration
// without the lock, so calling install_log_config while other threads log would be a data race.
std::mutex g_mutex;
LogConfig g_config;  // written once at start-up, before other threads run

// Names are padded to five characters so that the targets after them line up.
std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::trace: return "TRACE";
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return " INFO";
    case LogLevel::warn: return " WARN";
    case LogLevel::error: return "ERROR";
  }
  return "";
}

std::string_view level_colour(LogLevel level) {
  switch (level) {
    case LogLevel::trace: return "\x1b[35m";
    case LogLevel::debug: return "\x1b[34m";
    case LogLevel::info: return "\x1b[32m";
    case LogLevel::warn: return "\x1b[33m";
    case LogLevel::error: return "\x1b[31m";
  }
  return "";
}

std::string timestamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  // Keeps only the part below one second: 1000042 microseconds since the epoch leave 42, printed
  // as .000042.
  const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
  std::tm utc{};
  gmtime_r(&secs, &utc);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long long>(micros));
  return buffer;
}

}  // namespace

void install_log_config(LogConfig config) {
  std::lock_guard lock(g_mutex);
  g_config = config;
}

bool log_enabled(LogLevel level, std::string_view target) {
  if (g_config.filter) return g_config.filter->enabled(level, target);
  // With no filter installed, the order of the LogLevel enumerators decides, with info as the
  // lowest level let through.
  return level >= LogLevel::info;
}

void log_line(LogLevel level, std::string_view target, std::string_view message,
              std::initializer_list<LogField> fields) {
  if (!log_enabled(level, target)) return;
  std::string line = timestamp();
  line += ' ';
  if (g_config.colour) line += level_colour(level);
  line += level_name(level);
  // Resets the colour here so that only the level name is tinted.
  if (g_config.colour) line += "\x1b[0m";
  line += ' ';
  line += target;
  line += ": ";
  line += message;
  for (const LogField& field : fields) {
    line += ' ';
    line += field.key;
    line += '=';
    line += field.value;
  }
  line += '\n';
  // Taken only after the line is built, so formatting never holds up other threads.
  std::lock_guard lock(g_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Pushes the line out at once; otherwise it could sit in the stdio buffer when output goes to a
  // pipe or file.
  std::fflush(stdout);
}

}  // namespace tovik
