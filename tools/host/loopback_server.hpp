// LoopbackServer: cpp-httplib's server with the connection handling a server open to other local
// processes needs. httplib gives each accepted connection a server thread at once, which then waits as
// long as the client takes to send its head; here the head is read first by a HeadReader, and only a
// connection whose whole head has arrived gets a thread. Each connection carries one request and is closed
// gracefully after its answer.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <string>

#include <httplib.h>

#include "head_reader.hpp"

namespace tovik {

// Thread-safe as httplib::Server is. Call shut_down() after stop() and the listening thread's end.
class LoopbackServer final : public httplib::Server {
 public:
  LoopbackServer(HeadLimits limits, std::size_t threads);
  ~LoopbackServer() override;

  // httplib listens with a backlog of 5: a burst of connections (a page loading its files, or another
  // process opening many) would see its connects dropped and retried only a second or more later.
  void widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }
  // Answers the requests already read, then closes every connection. Idempotent.
  void shut_down();

 private:
  bool process_and_close_socket(socket_t sock) override;
  void serve(int fd, std::string received);

  HeadReader heads_;
  httplib::ThreadPool pool_;
  bool shut_ = false;
};

}  // namespace tovik
