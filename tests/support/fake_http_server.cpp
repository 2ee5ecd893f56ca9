// The scriptable loopback server on cpp-httplib.
#include "support/fake_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "support/loopback_server.hpp"

namespace tovik {

namespace {

// Serves scripted replies over loopback and records each request it handles. A request is recorded
// first, then matched to a route by exact method and path, and its reply is sent whole or step by
// step. Held replies wait on one condition variable until a release, which stays in force for the
// server's life. The mutex guards routes, records and the release flag, but is not held while a
// reply is written.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter because tolower is undefined for negative char values other than
           // EOF.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // With a repeated header, the first match in recorded order wins.
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

std::string RecordedRequest::query() const {
  const std::size_t q = target.find('?');
  // Splits at the first question mark only, so "/a?b=1?c" gives "b=1?c".
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

FakeReply FakeReply::json(int status, std::string body) {
  return FakeReply{status, "application/json", std::move(body), {}, false};
}

FakeReply FakeReply::text(int status, std::string body) {
  return FakeReply{status, "text/plain", std::move(body), {}, false};
}

FakeReply FakeReply::stream(std::string content_type, const std::vector<std::string>& pieces) {
  FakeReply reply{200, std::move(content_type), {}, {}, false};
  for (const std::string& piece : pieces) reply.steps.push_back(FakeStep{piece});
  return reply;
}

struct FakeHttpServer::Impl {
  std::unique_ptr<LoopbackServer> http;  // made by the constructor, once the handler can run
  mutable std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;                                            // guarded by mutex
  std::map<std::pair<std::string, std::string>, FakeReply> routes;  // guarded by mutex
  std::vector<RecordedRequest> recorded;                            // guarded by mutex

  void handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest record{req.method, req.path, req.target, {}, req.body};
    for (const auto& [key, value] : req.headers) {
      // httplib adds these itself; they were not sent by the client.
      if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" || key == "LOCAL_PORT")
        continue;
      record.headers.emplace_back(key, value);
    }
    std::optional<FakeReply> reply;
    {
      std::lock_guard lock(mutex);
      // Recorded before any hold, so a test can inspect a request whose reply is still waiting.
      recorded.push_back(std::move(record));
      // The reply is copied out under the mutex; rescripting the route later does not change a
      // reply already chosen.
      if (auto it = routes.find({req.method, req.path}); it != routes.end()) reply = it->second;
    }
    if (!reply) {
      res.status = 404;
      res.set_content("no route", "text/plain");
      return;
    }
    if (reply->hold_head) {
      std::unique_lock lock(mutex);
      released_cv.wait(lock, [&] { return released; });
    }
    res.status = reply->status;
    if (reply->steps.empty()) {
      res.set_content(reply->body, reply->content_type.c_str());
      return;
    }
    // httplib calls this provider after the handler has returned, so the steps are captured by
    // value rather than by reference to the local reply.
    res.set_chunked_content_provider(
        reply->content_type, [this, steps = reply->steps](std::size_t, httplib::DataSink& sink) {
          for (const FakeStep& step : steps) {
            if (step.delay.count() > 0) std::this_thread::sleep_for(step.delay);
            if (step.hold) {
              // The lock ends with this block, leaving the mutex free during the write that
              // follows.
              std::unique_lock lock(mutex);
              released_cv.wait(lock, [&] { return released; });
            }
            // Returning false makes httplib close the connection without the last chunk.
            if (step.drop) return false;
            // A zero-length chunk would mark the end of a chunked body, so a step without bytes
            // writes nothing. A failed write means the client has gone and ends the stream.
            if (!step.bytes.empty() && !sink.write(step.bytes.data(), step.bytes.size())) return false;
          }
          sink.done();
          return true;
        });
  }
};

FakeHttpServer::FakeHttpServer() : impl_(std::make_unique<Impl>()) {
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    impl_->handle(req, res);
  };
  impl_->http = std::make_unique<LoopbackServer>([&](httplib::Server& server) {
    // The patterns match any path, so route choice and the 404 are left to the handler's own
    // lookup.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
  });
  port_ = impl_->http->port();  // 0 or less: the suites see the refused connections
}

FakeHttpServer::~FakeHttpServer() {
  // Held replies have to be let go before stopping, or their threads would keep waiting for a
  // release.
  release_holds();
  impl_->http->stop();
}

std::string FakeHttpServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeHttpServer::on(std::string method, std::string path, FakeReply reply) {
  std::lock_guard lock(impl_->mutex);
  // Scripting the same method and path again replaces the earlier reply.
  impl_->routes[{std::move(method), std::move(path)}] = std::move(reply);
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

std::vector<RecordedRequest> FakeHttpServer::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> out;
  // The loop runs over a private copy of the log, so moving entries out leaves the server's
  // records intact.
  for (RecordedRequest& r : requests())
    if (r.path == path) out.push_back(std::move(r));
  return out;
}

void FakeHttpServer::release_holds() {
  {
    std::lock_guard lock(impl_->mutex);
    // Nothing sets this back to false, so later holds pass at once.
    impl_->released = true;
  }
  impl_->released_cv.notify_all();
}

int unused_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 1 is the fallback when no socket can be made, bound or queried.
  if (fd < 0) return 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system to pick a free port; getsockname then reads back which one it chose.
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  int port = 1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

std::vector<FakeStep> split_steps(std::string_view body, const std::vector<std::size_t>& offsets,
                                  std::chrono::milliseconds delay) {
  std::vector<FakeStep> steps;
  std::size_t start = 0;
  for (std::size_t offset : offsets) {
    // Offsets count from the start of the body, must not decrease and must not pass its end.
    // "abcdef" with offsets 2 and 4 gives "ab", "cd" and "ef"; a repeated offset gives an empty
    // step.
    steps.push_back(FakeStep{std::string(body.substr(start, offset - start)), delay});
    start = offset;
  }
  steps.push_back(FakeStep{std::string(body.substr(start)), delay});
  return steps;
}

}  // namespace tovik
