// The loopback server's connection handling: heads read off the server threads, one request a connection.
#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tovik {
namespace {

// Runs each task at once on the thread that gives it: httplib's listening thread only hands the accepted
// socket over (process_and_close_socket below), which takes no time.
class InlineQueue final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

bool wait_for(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

void address_of(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  ip = text;
}

// A connection whose first bytes were already read (by the head reader): those come first, then the
// socket's, each wait bounded by the server's read and write time limits.
class PrefixedStream final : public httplib::Stream {
 public:
  PrefixedStream(int fd, std::string received, int read_timeout_ms, int write_timeout_ms)
      : fd_(fd), received_(std::move(received)), read_ms_(read_timeout_ms), write_ms_(write_timeout_ms) {}

  bool is_readable() const override { return taken_ < received_.size() || wait_for(fd_, POLLIN, read_ms_); }
  bool is_writable() const override { return wait_for(fd_, POLLOUT, write_ms_) && alive(); }

  ssize_t read(char* ptr, size_t size) override {
    if (taken_ < received_.size()) {
      const std::size_t n = std::min(size, received_.size() - taken_);
      std::memcpy(ptr, received_.data() + taken_, n);
      taken_ += n;
      return static_cast<ssize_t>(n);
    }
    if (!wait_for(fd_, POLLIN, read_ms_)) return -1;
    for (;;) {
      const ssize_t n = ::recv(fd_, ptr, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!wait_for(fd_, POLLOUT, write_ms_)) return -1;
    for (;;) {
      const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) address_of(addr, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) address_of(addr, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  // A client that has closed its side is gone: a long answer (an event stream) stops for it.
  bool alive() const {
    if (!wait_for(fd_, POLLIN, 0)) return true;
    char byte = 0;
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }

  const int fd_;
  const std::string received_;
  std::size_t taken_ = 0;
  const int read_ms_;
  const int write_ms_;
};

int milliseconds(time_t sec, time_t usec) {
  return static_cast<int>(sec * 1000 + usec / 1000);
}

}  // namespace

LoopbackServer::LoopbackServer(HeadLimits limits, std::size_t threads)
    : heads_(limits,
             [this](int fd, std::string received) {
               pool_.enqueue(
                   [this, fd, received = std::move(received)]() mutable { serve(fd, std::move(received)); });
             }),
      pool_(threads) {
  new_task_queue = [] { return new InlineQueue; };
}

LoopbackServer::~LoopbackServer() {
  shut_down();
}

void LoopbackServer::shut_down() {
  if (shut_) return;
  shut_ = true;
  heads_.stop();  // no new requests; those read already are answered below
  pool_.shutdown();
}

bool LoopbackServer::process_and_close_socket(socket_t sock) {
  heads_.add(sock);
  return true;
}

void LoopbackServer::serve(int fd, std::string received) {
  PrefixedStream stream(fd, std::move(received), milliseconds(read_timeout_sec_, read_timeout_usec_),
                        milliseconds(write_timeout_sec_, write_timeout_usec_));
  bool closed = false;
  process_request(stream, /*close_connection=*/true, closed, nullptr);
  heads_.close_gracefully(fd);
}

}  // namespace tovik
