// HeadReader: the first part of serving a connection, done for all of them on one thread of its own. A
// server thread is handed a connection only once its whole request head has arrived, so connections that
// send their head a byte at a time, or nothing at all, hold no server thread: they wait here, each for a
// bounded time, and the oldest makes way when too many wait. After an answer the connection comes back
// here to be closed gracefully: its sending side is shut and whatever the client still sends (the rest of a
// body that was refused unread) is read and dropped for a short while, so the client reads the answer
// rather than a reset.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tovik {

struct HeadLimits {
  std::chrono::milliseconds head_time{5000};  // from the connection's arrival to the end of its head
  std::size_t head_bytes = 32 * 1024;         // the most a head may take, request line included
  std::size_t waiting = 256;                  // connections waiting for their heads at once
  std::chrono::milliseconds linger{2000};     // how long a closing connection's input is still drained
};

// Thread-safe.
class HeadReader {
 public:
  // `ready` runs on the reader's thread for each connection whose head has arrived, with everything read
  // from it so far (the head and whatever followed); the socket is the callee's from then on. It must
  // return quickly (hand the connection to a pool).
  using Ready = std::function<void(int fd, std::string received)>;

  HeadReader(HeadLimits limits, Ready ready);
  ~HeadReader();
  HeadReader(const HeadReader&) = delete;
  HeadReader& operator=(const HeadReader&) = delete;

  // Takes a newly accepted socket and waits for its head.
  void add(int fd);
  // Takes an answered socket and closes it gracefully (see above).
  void close_gracefully(int fd);
  // Closes every socket it holds and ends its thread; sockets given later are closed at once.
  void stop();

 private:
  enum class Kind { head, closing };
  struct Given {
    int fd;
    Kind kind;
  };
  void run();
  void give(int fd, Kind kind);

  const HeadLimits limits_;
  const Ready ready_;
  int wake_fd_ = -1;  // an eventfd: new sockets, or stop
  std::mutex mutex_;
  std::deque<Given> given_;  // guarded by mutex_
  bool stopping_ = false;    // guarded by mutex_
  std::thread thread_;
};

}  // namespace tovik
