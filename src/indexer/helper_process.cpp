// Helper processes: posix_spawn with a socket pair, SIGKILL and waitpid, and the pool of idle ones with
// the thread that reaps those that end while idle.
#include "indexer/helper_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "core/log.hpp"
#include "indexer/program_modules.hpp"

extern char** environ;

namespace tovik {
namespace {

constexpr int kHelperSocketFd = 3;
constexpr std::string_view kTarget = "tovik_lib::indexer::helpers";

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

// Moves the idle helpers that have ended out of `idle`, to be reaped by the caller once the lock is let go.
std::vector<HelperProcess> take_ended_locked(const std::lock_guard<std::mutex>& /*held*/,
                                             std::vector<HelperProcess>& idle) {
  std::vector<HelperProcess> ended;
  for (auto it = idle.begin(); it != idle.end();) {
    if (it->hung_up()) {
      ended.push_back(std::move(*it));
      it = idle.erase(it);
    } else {
      ++it;
    }
  }
  return ended;
}

}  // namespace

std::expected<HelperProcess, std::string> HelperProcess::start(const std::filesystem::path& program,
                                                               const std::vector<std::string>& args) {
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
  std::vector<std::string> owned_args = args;
  std::vector<char*> argv{program_text.data()};
  for (std::string& arg : owned_args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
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

HelperPool::HelperPool(std::string file_name, HelperPoolLimits limits)
    : file_name_(std::move(file_name)),
      limits_(std::move(limits)),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HelperPool::~HelperPool() {
  std::thread watcher;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    watcher = std::move(watcher_);
  }
  wake_watcher();
  if (watcher.joinable()) watcher.join();
  idle_.clear();  // each idle helper is ended and reaped as it goes
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

std::expected<HelperProcess, std::string> HelperPool::take() {
  while (true) {
    std::optional<HelperProcess> helper;
    {
      std::lock_guard lock(mutex_);
      if (idle_.empty()) break;
      helper.emplace(std::move(idle_.back()));
      idle_.pop_back();
    }
    wake_watcher();  // it no longer watches this one's socket
    // A helper that ended a moment ago, before the watcher saw it, is reaped here and passed over.
    if (!helper->hung_up()) return std::move(*helper);
  }
  auto program = find_program_module(file_name_, limits_.module_folders);
  if (!program) return std::unexpected(std::move(program).error());
  return HelperProcess::start(*program, limits_.args);
}

void HelperPool::give_back(HelperProcess helper) {
  if (helper.uses >= limits_.max_uses) return;  // ended as `helper` goes
  std::vector<HelperProcess> ended;             // reaped as it goes, after the lock is let go
  {
    std::lock_guard lock(mutex_);
    ended = take_ended_locked(lock, idle_);
    if (stopping_ || idle_.size() >= limits_.max_idle) return;  // ended as `helper` goes
    if (!watcher_.joinable() && wake_fd_ >= 0) {
      try {
        watcher_ = std::thread([this] { watch(); });
      } catch (const std::system_error& e) {
        // Without the watcher an idle helper that ends is reaped by the next take or give_back instead.
        log_warn(kTarget, "cannot start the helper watcher", {{"error", e.what()}});
      }
    }
    idle_.push_back(std::move(helper));
  }
  wake_watcher();
}

std::vector<pid_t> HelperPool::idle_pids() const {
  std::lock_guard lock(mutex_);
  std::vector<pid_t> pids;
  for (const HelperProcess& helper : idle_) pids.push_back(helper.pid());
  return pids;
}

void HelperPool::wake_watcher() {
  if (wake_fd_ < 0) return;
  const std::uint64_t one = 1;
  // A full counter already means a wake-up is pending, so a failed write loses nothing.
  [[maybe_unused]] const ::ssize_t wrote = ::write(wake_fd_, &one, sizeof one);
}

void HelperPool::watch() {
  while (true) {
    std::vector<::pollfd> watched{{wake_fd_, POLLIN, 0}};
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      for (const HelperProcess& helper : idle_) watched.push_back({helper.socket(), POLLIN | POLLRDHUP, 0});
    }
    // An idle helper says nothing, so any event on its socket means it has ended (or the set changed).
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      log_warn(kTarget, "the helper watcher stopped", {{"error", std::strerror(errno)}});
      return;
    }
    if (watched[0].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ::ssize_t got = ::read(wake_fd_, &count, sizeof count);
    }
    std::vector<HelperProcess> ended;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      ended = take_ended_locked(lock, idle_);
    }
  }
}

}  // namespace tovik
