// HostProcess: runs the built veldaquist-host as a child process and talks its JSON-lines protocol, one
// request at a time, for command contract tests.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "core/json.hpp"

namespace tovik {

// Not thread-safe; one owner (the test). The child is ended (stdin closed, then waited for) when the
// object goes away.
class HostProcess {
 public:
  // Starts the host program at `program` with the current environment plus `env` ("NAME=value" entries
  // replace inherited ones). Standard error goes to /dev/null. Nothing when it cannot start.
  static std::unique_ptr<HostProcess> start(const std::string& program, const std::vector<std::string>& env);
  // The same with `args` after the program name and standard error written to the file `stderr_path`.
  static std::unique_ptr<HostProcess> start(const std::string& program, const std::vector<std::string>& args,
                                            const std::vector<std::string>& env,
                                            const std::string& stderr_path);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Sends {"id", "cmd", "payload"} and returns the reply line with that id; event lines read meanwhile
  // are kept. A null value when the host closed its output first.
  Json call(std::string_view cmd, const Json& payload);
  // Sends a request without waiting; its reply is read later with wait_reply (replies may come in any
  // order, and those read while waiting for another are kept).
  long send(std::string_view cmd, const Json& payload);
  // The reply with `id`; a null value when the host closed its output first.
  Json wait_reply(long id);
  // Sends every request before reading any reply, so the host runs them side by side; the replies in
  // the order of `calls` (null for one the host never answered).
  std::vector<Json> call_all(const std::vector<std::pair<std::string, Json>>& calls);
  const std::vector<Json>& events() const { return events_; }
  // The first event named `name` at position `from` or later of events(), reading the host's output
  // until it arrives. A null value when the host ends first, or when `timeout` passes (the host is then
  // killed, so a test never hangs on a missing event).
  Json wait_for_event(std::string_view name, std::size_t from = 0,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Closes the host's input and waits for it; the exit status, or -1.
  int finish();

 private:
  HostProcess(pid_t pid, std::FILE* to_host, std::FILE* from_host)
      : pid_(pid), in_(to_host), out_(from_host) {}

  pid_t pid_ = -1;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  // Reads one output line into events_ or replies_; false at the end of the output.
  bool read_line();

  long next_id_ = 1;
  std::vector<Json> events_;
  std::map<long, Json> replies_;
};

}  // namespace tovik
