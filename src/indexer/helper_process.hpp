// Helper processes of the program's own: a program from the modules folder, started with one end of a
// socket pair as its descriptor 3, that serves requests one after another until the program closes the
// socket. Idle helpers are kept in a pool so that a run of many documents starts few processes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovik {

// One running helper: its process and the program's end of its socket. Killed and reaped with the
// object unless it was handed back to a pool. Move-only; one owner at a time.
class HelperProcess {
 public:
  // Starts `program` with `args`, the socket at descriptor 3, standard input and output on /dev/null and
  // standard error shared with the program. The failure text says why it could not start.
  static std::expected<HelperProcess, std::string> start(const std::filesystem::path& program,
                                                         const std::vector<std::string>& args = {});

  HelperProcess(HelperProcess&& other) noexcept;
  HelperProcess& operator=(HelperProcess&& other) noexcept;
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  ~HelperProcess();

  int socket() const { return socket_; }
  pid_t pid() const { return pid_; }
  // Requests served so far (counted by the caller).
  unsigned uses = 0;

  // Whether the helper has closed its end (it ended); a live helper leaves this false.
  bool hung_up() const;
  // Ends the process at once (SIGKILL) and reaps it.
  void kill();
  // Waits for a process that has closed its socket to end, and says how it ended ("exit status 1",
  // "signal 11").
  std::string reap();

 private:
  HelperProcess(pid_t pid, int socket) : pid_(pid), socket_(socket) {}
  void release();

  pid_t pid_ = -1;
  int socket_ = -1;
};

// How a pool keeps its helpers. Plain value.
struct HelperPoolLimits {
  std::size_t max_idle = 2;       // idle helpers kept; one more given back is ended
  unsigned max_uses = 200;        // a helper that has served this many requests is ended instead of kept
  std::vector<std::string> args;  // given to every helper started
  std::vector<std::filesystem::path> module_folders;  // where the program is looked for, in order
};

// Idle helpers of one program, shared by every thread. A helper that ends while idle (its own idle time
// ran out, or it was killed) is reaped at once by the pool's watcher thread, which runs while helpers
// are idle. The destructor ends the idle helpers and joins the watcher; helpers taken out must be given
// back or ended before it runs. Thread-safe.
class HelperPool {
 public:
  HelperPool(std::string file_name, HelperPoolLimits limits);
  ~HelperPool();
  HelperPool(const HelperPool&) = delete;
  HelperPool& operator=(const HelperPool&) = delete;

  // An idle helper that is still alive, or a new one started from the module folders. The failure says
  // where the program was looked for, or why it did not start.
  std::expected<HelperProcess, std::string> take();
  // Keeps a helper that finished its request cleanly for the next one.
  void give_back(HelperProcess helper);

  // The process ids of the idle helpers, oldest first.
  std::vector<pid_t> idle_pids() const;

 private:
  void watch();
  void wake_watcher();

  const std::string file_name_;
  const HelperPoolLimits limits_;
  int wake_fd_ = -1;  // an eventfd that tells the watcher the idle set changed or the pool is going
  mutable std::mutex mutex_;
  std::vector<HelperProcess> idle_;  // guarded by mutex_
  bool stopping_ = false;            // guarded by mutex_
  std::thread watcher_;              // started with the first idle helper; guarded by mutex_
};

}  // namespace tovik
