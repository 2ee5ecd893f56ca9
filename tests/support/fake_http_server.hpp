// FakeHttpServer: a scriptable HTTP/1.1 server on 127.0.0.1 (a port chosen by the system) that the
// provider suites talk to through the real client. Replies are scripted per route, down to the pieces
// the body is written in, pauses between them, holds until released, and dropped connections; every
// request is recorded as it arrived.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tovik {

struct RecordedRequest {
  std::string method;
  std::string path;    // percent-decoded
  std::string target;  // the request target as sent: raw path and query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of a header (name compared without letter case), or nothing.
  std::optional<std::string> header(std::string_view name) const;
  // The raw query after "?" (empty when there is none).
  std::string query() const;
};

// One write of a streamed body.
struct FakeStep {
  std::string bytes{};                 // written as one chunk (may be empty)
  std::chrono::milliseconds delay{0};  // pause before writing
  bool hold = false;                   // before writing, wait until release_holds() or shutdown
  bool drop = false;                   // close the connection instead of writing (no end of body)
};

struct FakeReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body{};             // sent whole with a Content-Length when `steps` is empty
  std::vector<FakeStep> steps{};  // otherwise the body is sent chunked, one step after another
  bool hold_head = false;         // send nothing, not even the head, until release_holds() or shutdown

  static FakeReply json(int status, std::string body);
  static FakeReply text(int status, std::string body);
  // A 200 body streamed in the given pieces, without pauses.
  static FakeReply stream(std::string content_type, const std::vector<std::string>& pieces);
};

// Thread-safe: the test thread scripts and inspects while the server threads answer.
class FakeHttpServer {
 public:
  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:{port}"
  std::string url() const;

  // Answers `method` on `path` (exact, decoded) with `reply`; unscripted routes answer 404 "no route".
  void on(std::string method, std::string path, FakeReply reply);
  std::vector<RecordedRequest> requests() const;
  // The recorded requests to `path`, in arrival order.
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  // Lets every held reply go on, now and later.
  void release_holds();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// A loopback port where nothing listens (bound and closed again), for refused connections.
int unused_loopback_port();

// Splits `body` at the given byte offsets into steps, each after `delay`.
std::vector<FakeStep> split_steps(std::string_view body, const std::vector<std::size_t>& offsets,
                                  std::chrono::milliseconds delay = std::chrono::milliseconds(0));

}  // namespace tovik
