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
#include <vector>

namespace tovik {

// One running helper: its process and the program's end of its socket. Killed and reaped with the
// object unless it was handed back to a pool. Move-only; one owner at a time.
class HelperProcess {
 public:
  // Starts `program` with the socket at descriptor 3, standard input and output on /dev/null and
  // standard error shared with the program. The failure text says why it could not start.
  static std::expected<HelperProcess, std::string> start(const std::filesystem::path& program);

  HelperProcess(HelperProcess&& other) noexcept;
  HelperProcess& operator=(HelperProcess&& other) noexcept;
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  ~HelperProcess();

  int socket() const { return socket_; }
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

// Idle helpers of one program, shared by every thread. Thread-safe.
class HelperPool {
 public:
  // `max_idle` helpers are kept; one that has served `max_uses` requests is ended instead of kept.
  HelperPool(std::string file_name, std::size_t max_idle, unsigned max_uses);
  HelperPool(const HelperPool&) = delete;
  HelperPool& operator=(const HelperPool&) = delete;

  // An idle helper that is still alive, or a new one started from the modules folder. The failure says
  // where the program was looked for, or why it did not start.
  std::expected<HelperProcess, std::string> take();
  // Keeps a helper that finished its request cleanly for the next one.
  void give_back(HelperProcess helper);

 private:
  const std::string file_name_;
  const std::size_t max_idle_;
  const unsigned max_uses_;
  std::mutex mutex_;
  std::vector<HelperProcess> idle_;  // guarded by mutex_
};

}  // namespace tovik
