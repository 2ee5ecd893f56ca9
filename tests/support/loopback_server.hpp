// A cpp-httplib server on 127.0.0.1 at a port the system picks, listening on a thread of its own from
// construction until stop() or destruction; the fake provider servers are built on it.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include <httplib.h>

namespace tovik {

// stop() and the destructor may run while handlers are busy; stop() waits for the accept loop to end.
// Not copyable; one owner.
class LoopbackServer {
 public:
  // `routes` registers the handlers before the server listens. A port of 0 or less means binding failed:
  // clients then see refused connections.
  explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes) {
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing before the accept loop has started, so it could never be ended otherwise.
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~LoopbackServer() { stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  // "http://127.0.0.1:{port}".
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tovik
