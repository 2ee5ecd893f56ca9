// Helper processes: posix_spawn with a socket pair, SIGKILL and waitpid, and the pool of idle ones.
#include "indexer/helper_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "indexer/program_modules.hpp"

extern char** environ;

namespace tovik {
namespace {

constexpr int kHelperSocketFd = 3;

// Closes the descriptors it holds unless they were handed on.
struct SocketPair {
  int ends[2] = {-1, -1};
  ~SocketPair() {
    for (int fd : ends) {
      if (fd >= 0) ::close(fd);
    }
  }
};

std::string describe_wait_status(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

std::expected<HelperProcess, std::string> HelperProcess::start(const std::filesystem::path& program) {
  SocketPair pair;
  // Close-on-exec on both ends: no other program the process starts may hold a helper's socket open,
  // or the helper would not see the program go.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.ends) != 0) {
    return std::unexpected(std::string("no socket pair: ") + std::strerror(errno));
  }
  if (pair.ends[1] == kHelperSocketFd) {
    // dup2 onto itself would leave close-on-exec set; move it out of the way first.
    const int moved = ::fcntl(pair.ends[1], F_DUPFD_CLOEXEC, kHelperSocketFd + 1);
    if (moved < 0) return std::unexpected(std::string("no descriptor: ") + std::strerror(errno));
    ::close(pair.ends[1]);
    pair.ends[1] = moved;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair.ends[1], kHelperSocketFd);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // Signals start as they would in a fresh process, whatever the program ignores or blocks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string program_text = program.string();
  char* argv[] = {program_text.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return std::unexpected(program_text + ": " + std::strerror(rc));
  HelperProcess helper(pid, std::exchange(pair.ends[0], -1));
  return helper;
}

HelperProcess::HelperProcess(HelperProcess&& other) noexcept
    : uses(other.uses), pid_(std::exchange(other.pid_, -1)), socket_(std::exchange(other.socket_, -1)) {}

HelperProcess& HelperProcess::operator=(HelperProcess&& other) noexcept {
  if (this != &other) {
    kill();
    uses = other.uses;
    pid_ = std::exchange(other.pid_, -1);
    socket_ = std::exchange(other.socket_, -1);
  }
  return *this;
}

HelperProcess::~HelperProcess() {
  kill();
}

bool HelperProcess::hung_up() const {
  ::pollfd check{socket_, POLLIN | POLLRDHUP, 0};
  if (::poll(&check, 1, 0) < 0) return true;
  // An idle helper says nothing: anything to read, or the end of its stream, means it is not usable.
  return check.revents != 0;
}

void HelperProcess::kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait_for(pid_);
  }
  release();
}

std::string HelperProcess::reap() {
  std::string how = "unknown status";
  if (pid_ > 0) how = describe_wait_status(wait_for(pid_));
  release();
  return how;
}

void HelperProcess::release() {
  pid_ = -1;
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

HelperPool::HelperPool(std::string file_name, std::size_t max_idle, unsigned max_uses)
    : file_name_(std::move(file_name)), max_idle_(max_idle), max_uses_(max_uses) {}

std::expected<HelperProcess, std::string> HelperPool::take() {
  while (true) {
    std::optional<HelperProcess> helper;
    {
      std::lock_guard lock(mutex_);
      if (idle_.empty()) break;
      helper.emplace(std::move(idle_.back()));
      idle_.pop_back();
    }
    // A helper that ended while idle (its idle time ran out) is reaped here and passed over.
    if (!helper->hung_up()) return std::move(*helper);
  }
  auto program = find_program_module(file_name_, program_module_folders());
  if (!program) return std::unexpected(std::move(program).error());
  return HelperProcess::start(*program);
}

void HelperPool::give_back(HelperProcess helper) {
  if (helper.uses >= max_uses_) return;
  // Helpers that ended while idle are reaped (as `ended` goes, after the lock is let go), so that none
  // waits long as a zombie.
  std::vector<HelperProcess> ended;
  std::lock_guard lock(mutex_);
  for (auto it = idle_.begin(); it != idle_.end();) {
    if (it->hung_up()) {
      ended.push_back(std::move(*it));
      it = idle_.erase(it);
    } else {
      ++it;
    }
  }
  if (idle_.size() >= max_idle_) return;  // ended as `helper` goes
  idle_.push_back(std::move(helper));
}

}  // namespace tovik
