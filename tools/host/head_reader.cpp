// The head reader's poll loop.
#include "head_reader.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tovik {
namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
  int fd = -1;
  bool closing = false;
  std::string received;
  Clock::time_point deadline;
};

// Where the head ends (just past its empty line), or npos. A line may end in "\n" alone; the empty line
// that ends the head is "\r\n", as the request parser reads it.
std::size_t head_end(const std::string& received, std::size_t searched_from) {
  const std::size_t from = searched_from >= 2 ? searched_from - 2 : 0;
  const std::size_t at = received.find("\n\r\n", from);
  return at == std::string::npos ? at : at + 3;
}

constexpr std::string_view kTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
constexpr std::string_view kTooSlow =
    "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
// Closing connections held at once; beyond it the oldest is closed outright.
constexpr std::size_t kMaxClosing = 1024;

}  // namespace

HeadReader::HeadReader(HeadLimits limits, Ready ready) : limits_(limits), ready_(std::move(ready)) {
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

HeadReader::~HeadReader() {
  stop();
  ::close(wake_fd_);
}

void HeadReader::add(int fd) {
  give(fd, Kind::head);
}

void HeadReader::close_gracefully(int fd) {
  ::shutdown(fd, SHUT_WR);
  give(fd, Kind::closing);
}

void HeadReader::give(int fd, Kind kind) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      given_.push_back({fd, kind});
      fd = -1;
    }
  }
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  const std::uint64_t one = 1;
  (void)::write(wake_fd_, &one, sizeof one);
}

void HeadReader::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  const std::uint64_t one = 1;
  (void)::write(wake_fd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

void HeadReader::run() {
  std::vector<Connection> held;  // heads waiting and closing connections, oldest first
  std::vector<pollfd> polled;
  std::string chunk(64 * 1024, '\0');
  const auto count = [&](bool closing) {
    return static_cast<std::size_t>(
        std::count_if(held.begin(), held.end(), [&](const Connection& c) { return c.closing == closing; }));
  };
  // Ends a connection gracefully: what it is owed is sent, its input is drained until it closes.
  const auto start_closing = [&](Connection& c, std::string_view answer, Clock::time_point now) {
    if (!answer.empty()) (void)::send(c.fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(c.fd, SHUT_WR);
    c.closing = true;
    c.received.clear();
    c.deadline = now + limits_.linger;
  };
  for (;;) {
    const Clock::time_point now = Clock::now();
    std::deque<Given> given;
    bool stopping = false;
    {
      std::lock_guard lock(mutex_);
      given.swap(given_);
      stopping = stopping_;
    }
    for (const Given& g : given) {
      const bool closing = g.kind == Kind::closing;
      // Too many waiting: the one that has waited longest (the likeliest to be stuck) makes way.
      if (!closing && count(false) >= limits_.waiting) {
        auto oldest = std::find_if(held.begin(), held.end(), [](const Connection& c) { return !c.closing; });
        start_closing(*oldest, kTooSlow, now);
      }
      held.push_back({g.fd, closing, {}, now + (closing ? limits_.linger : limits_.head_time)});
    }
    // Closing connections cost only a socket each, but their number is bounded too.
    for (std::size_t extra = count(true) > kMaxClosing ? count(true) - kMaxClosing : 0; extra > 0; --extra) {
      auto oldest = std::find_if(held.begin(), held.end(), [](const Connection& c) { return c.closing; });
      ::close(oldest->fd);
      held.erase(oldest);
    }
    if (stopping) break;

    // Past their time: a head that has not arrived is answered 408; a closing client that goes on sending
    // is cut off.
    for (Connection& c : held) {
      if (c.deadline > now) continue;
      if (c.closing) {
        ::close(c.fd);
        c.fd = -1;
      } else {
        start_closing(c, kTooSlow, now);
      }
    }
    std::erase_if(held, [](const Connection& c) { return c.fd < 0; });

    Clock::time_point next = now + std::chrono::seconds(60);
    polled.assign(1, pollfd{wake_fd_, POLLIN, 0});
    for (const Connection& c : held) {
      polled.push_back(pollfd{c.fd, POLLIN, 0});
      next = std::min(next, c.deadline);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    if (::poll(polled.data(), polled.size(), static_cast<int>(wait)) < 0 && errno != EINTR) break;
    if (polled[0].revents != 0) {
      std::uint64_t wakes = 0;
      (void)::read(wake_fd_, &wakes, sizeof wakes);
    }

    std::vector<Connection> kept;
    kept.reserve(held.size());
    for (std::size_t i = 0; i < held.size(); ++i) {
      Connection& c = held[i];
      bool gone = false;
      // A bounded share per round, so one client that keeps sending cannot keep the others waiting.
      for (int reads = 0; polled[i + 1].revents != 0 && reads < 16; ++reads) {
        const ssize_t n = ::recv(c.fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {  // the client closed, or the connection failed
          ::close(c.fd);
          gone = true;
          break;
        }
        if (c.closing) continue;  // drained and dropped
        const std::size_t before = c.received.size();
        c.received.append(chunk.data(), static_cast<std::size_t>(n));
        const std::size_t end = head_end(c.received, before);
        if (end != std::string::npos && end <= limits_.head_bytes) {
          ready_(c.fd, std::move(c.received));
          gone = true;
          break;
        }
        if (c.received.size() > limits_.head_bytes) {
          start_closing(c, kTooLarge, Clock::now());
          break;
        }
      }
      if (!gone) kept.push_back(std::move(c));
    }
    held.swap(kept);
  }
  for (const Connection& c : held) ::close(c.fd);
  std::lock_guard lock(mutex_);
  for (const Given& g : given_) ::close(g.fd);
  given_.clear();
}

}  // namespace tovik
