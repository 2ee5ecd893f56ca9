// /proc/<pid>/stat of every process, filtered by parent and command name.
#include "support/child_processes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

namespace tovik::testing_support {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 60s;
constexpr auto kPollEvery = 10ms;

// The stat line of `pid`, or "" when the process is gone. A process that ends between the open and the
// read fails the read with ESRCH, which a stream would throw as an exception; read() just says so.
std::string read_stat(const std::string& pid) {
  const int fd = ::open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string stat;
  char buffer[1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      stat.clear();
      break;
    }
    if (got == 0) break;
    stat.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return stat;
}

}  // namespace

std::vector<ChildProcess> child_processes(std::string_view name) {
  std::vector<ChildProcess> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_stat(pid);
    // "pid (comm) state ppid ..."; the command name may itself hold spaces and parentheses.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size()) continue;
    if (std::string_view(stat).substr(open + 1, close - open - 1) != name) continue;
    std::istringstream fields(stat.substr(close + 2));
    ChildProcess child;
    long parent = 0;
    fields >> child.state >> parent;
    if (parent != ::getpid()) continue;
    std::string skipped;
    for (int field = 5; field <= 13; ++field) fields >> skipped;
    unsigned long user = 0;
    unsigned long system = 0;
    fields >> user >> system;
    child.pid = static_cast<pid_t>(std::stol(pid));
    child.cpu_seconds = static_cast<double>(user + system) / ticks;
    found.push_back(child);
  }
  ::closedir(proc);
  return found;
}

pid_t wait_for_busy_child(std::string_view name, double cpu_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const ChildProcess& child : child_processes(name)) {
      if (child.cpu_seconds >= cpu_seconds) return child.pid;
    }
    std::this_thread::sleep_for(kPollEvery);
  }
  return 0;
}

bool has_ended(pid_t pid) {
  const std::string stat = read_stat(std::to_string(pid));
  return stat.empty() || stat.find(") Z ") != std::string::npos;
}

bool wait_until_ended(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!has_ended(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollEvery);
  }
  return true;
}

}  // namespace tovik::testing_support
