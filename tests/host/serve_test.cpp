// The loopback server's responses as a browser gets them: whatever encodings the client accepts, files,
// the page document and call replies go out unencoded, byte for byte, with the window's headers. And what
// another local process gets without the address the host printed: nothing of the back end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "platform/web/web_response.hpp"
#include "serve.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

using testing_support::TempFolder;

class NullSink final : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
};

// What a browser sends, and what curl sends.
constexpr const char* kEncodings[] = {"gzip, deflate, br, zstd", "br", "gzip", ""};

// A large script, as pdf.js's worker is: text that compresses well, so a compressed reply would show.
std::string large_script() {
  std::string text;
  for (int i = 0; text.size() < 300 * 1024; ++i) text += "var line" + std::to_string(i) + " = 'harbour';\n";
  return text;
}

class ServeTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dist_.path() / "assets");
    std::ofstream(dist_.path() / "assets" / "worker.mjs", std::ios::binary) << script_;
    std::ofstream(dist_.path() / "index.html", std::ios::binary)
        << "<html><head></head><body>app</body></html>";
    setenv("TOVIK_UI_DIST", dist_.path().c_str(), 1);
    start({});
  }
  // (Re)starts the host with `heads` and lets a browser in.
  void start(HeadLimits heads) {
    if (host_) host_->stop();
    auto started = ServeHost::start("127.0.0.1:0", sink_, nullptr, heads);
    ASSERT_TRUE(started.has_value()) << started.error();
    host_ = std::move(*started);
    host_->set_dispatch([this](std::string name, Json, BridgeReply reply) {
      dispatched_ += 1;
      reply(true, Json(name));
    });
    cookie_ = log_in();
  }
  void TearDown() override {
    if (host_) host_->stop();
    unsetenv("TOVIK_UI_DIST");
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", host_->port());
    // The reply is checked as it arrives on the wire, not as the client would decode it.
    c.set_decompress(false);
    return c;
  }
  // What a browser of this host sends: its session cookie and, on a POST, the page's origin.
  httplib::Headers accepting(const char* encodings) const {
    httplib::Headers h;
    if (*encodings != '\0') h.emplace("Accept-Encoding", encodings);
    h.emplace("Cookie", cookie_);
    h.emplace("Origin", origin());
    return h;
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(host_->port()); }
  // The path of a newly issued address ("/__tovik/open/TOKEN/").
  std::string open_path() {
    const std::string url = host_->issue_open_url();
    EXPECT_TRUE(url.starts_with(origin() + "/__tovik/open/")) << url;
    return url.substr(origin().size());
  }
  // Opens a new address as a browser does and returns the cookie it was given ("name=value").
  std::string log_in() {
    auto res = client().Get(open_path());
    if (!res) return {};
    const std::string set = res->get_header_value("Set-Cookie");
    return set.substr(0, set.find(';'));
  }
  // Eight calls one after another, each answered in full within `limit`.
  void expect_calls_answered_within(const std::string& key, std::chrono::milliseconds limit) {
    httplib::Client c("127.0.0.1", host_->port());
    c.set_read_timeout(std::chrono::seconds(3));
    httplib::Headers headers = accepting("");
    headers.emplace("X-Tovik-Invoke-Key", key);
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(i);
      const auto started = std::chrono::steady_clock::now();
      auto call =
          c.Post("/__tovik/invoke", headers, R"({"cmd":"get_settings","payload":{}})", "application/json");
      ASSERT_TRUE(call) << "the call got no answer";
      EXPECT_EQ(call->body, R"({"ok":true,"value":"get_settings"})");
      EXPECT_LT(std::chrono::steady_clock::now() - started, limit);
    }
  }
  std::string invoke_key() {
    auto res = client().Get("/__tovik/bridge.js", accepting(""));
    if (!res) return {};
    const auto at = res->body.find("const KEY = \"");
    return at == std::string::npos ? std::string() : res->body.substr(at + 13, 64);
  }

  TempFolder dist_;
  NullSink sink_;
  std::unique_ptr<ServeHost> host_;
  std::string cookie_;
  std::atomic<int> dispatched_ = 0;
  const std::string script_ = large_script();
};

// A raw connection that sends one request and then reads nothing, as an idle page or another process
// would hold it. Closed when the object goes.
class RawConnection {
 public:
  RawConnection(int port, const std::string& request) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    for (std::size_t done = 0; done < request.size();) {
      const ssize_t n = ::write(fd_, request.data() + done, request.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Sends more without waiting; false once the server has closed the connection.
  bool send_more(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0;
  }

  // Everything the server sends until it closes the connection or `limit` passes.
  std::string read_until_closed(std::chrono::milliseconds limit) { return read_until("", limit); }
  // Everything the server sends until `wanted` is among it (never, when empty), it closes the connection,
  // or `limit` passes.
  std::string read_until(const std::string& wanted, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string out;
    char buffer[4096];
    while (wanted.empty() || out.find(wanted) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return out;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) {
        closed_ = true;
        return out;
      }
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  bool closed_by_server(std::chrono::milliseconds limit) {
    read_until_closed(limit);
    return closed_;
  }

 private:
  int fd_ = -1;
  bool closed_ = false;
};

std::string stream_request(int port, const std::string& cookie, const std::string& key, int page) {
  std::string page_id = "feed" + std::to_string(page);
  return "GET /__tovik/events?session=" + page_id + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nCookie: " + cookie + "\r\nX-Tovik-Invoke-Key: " + key + "\r\n\r\n";
}

TEST_F(ServeTest, FilesGoOutUnencodedWithTheWindowsHeaders) {
  for (const char* encodings : kEncodings) {
    SCOPED_TRACE(std::string("Accept-Encoding: ") + encodings);
    auto res = client().Get("/assets/worker.mjs", accepting(encodings));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(res->has_header("Content-Encoding"));
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(script_.size()));
    EXPECT_TRUE(res->body == script_) << "body of " << res->body.size() << " bytes differs";
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"), content_security_policy());
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  }
}

TEST_F(ServeTest, TheDocumentTheBridgeAndMissingFilesAreUnencodedToo) {
  for (const char* encodings : kEncodings) {
    SCOPED_TRACE(std::string("Accept-Encoding: ") + encodings);
    auto page = client().Get("/chat", accepting(encodings));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_FALSE(page->has_header("Content-Encoding"));
    EXPECT_EQ(page->body,
              R"(<html><head><script src="/__tovik/bridge.js"></script></head><body>app</body></html>)");
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");

    auto bridge = client().Get("/__tovik/bridge.js", accepting(encodings));
    ASSERT_TRUE(bridge);
    EXPECT_EQ(bridge->status, 200);
    ASSERT_TRUE(bridge);
    EXPECT_FALSE(bridge->has_header("Content-Encoding"));
    EXPECT_NE(bridge->body.find("__TOVIK_IPC__"), std::string::npos);
    EXPECT_EQ(bridge->get_header_value("Content-Security-Policy"), content_security_policy());

    auto missing = client().Get("/assets/none.js", accepting(encodings));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_FALSE(missing->has_header("Content-Encoding"));
    EXPECT_EQ(missing->body, "not found\n");
  }
}

TEST_F(ServeTest, CallRepliesAreUnencodedJson) {
  for (const char* encodings : kEncodings) {
    SCOPED_TRACE(std::string("Accept-Encoding: ") + encodings);
    httplib::Headers headers = accepting(encodings);
    headers.emplace("X-Tovik-Invoke-Key", "not the key");
    // A refused call is answered at once, without a back end.
    auto res = client().Post("/__tovik/invoke", headers, R"({"cmd":"get_settings","payload":{}})",
                             "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(res->has_header("Content-Encoding"));
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    auto envelope = parse_json_strict(res->body);
    ASSERT_TRUE(envelope.has_value()) << res->body;
    EXPECT_EQ((*envelope)["ok"], false);
  }
}

TEST_F(ServeTest, AnOpenAddressLetsInOneBrowserAndLandsOnThePathAppended) {
  const std::string path = open_path();
  auto first = client().Get(path + "settings");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 303);
  EXPECT_EQ(first->get_header_value("Location"), "/settings");
  const std::string set = first->get_header_value("Set-Cookie");
  EXPECT_TRUE(set.starts_with("tovik_session_" + std::to_string(host_->port()) + "=")) << set;
  EXPECT_NE(set.find("; HttpOnly"), std::string::npos) << set;
  EXPECT_NE(set.find("; SameSite=Strict"), std::string::npos) << set;
  EXPECT_NE(set.find("; Path=/"), std::string::npos) << set;
  const std::string cookie = set.substr(0, set.find(';'));
  EXPECT_NE(cookie, cookie_) << "every browser has a session of its own";

  // Spent: a second browser is turned away, the first one (with its cookie) just goes on.
  auto again = client().Get(path);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 403);
  EXPECT_FALSE(again->has_header("Set-Cookie"));
  auto same_browser = client().Get(path + "chat", httplib::Headers{{"Cookie", cookie}});
  ASSERT_TRUE(same_browser);
  EXPECT_EQ(same_browser->status, 303);
  EXPECT_EQ(same_browser->get_header_value("Location"), "/chat");
  EXPECT_FALSE(same_browser->has_header("Set-Cookie"));

  // A made-up token, and a path that would lead the browser to another site.
  auto guessed = client().Get("/__tovik/open/" + std::string(64, 'a') + "/");
  ASSERT_TRUE(guessed);
  EXPECT_EQ(guessed->status, 403);
  auto elsewhere = client().Get(open_path() + "/evil.example/x");
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->get_header_value("Location"), "/evil.example/x");
}

TEST_F(ServeTest, NothingOfTheBackEndWithoutTheSessionCookieOrFromAnotherOrigin) {
  const std::string key = invoke_key();
  ASSERT_EQ(key.size(), 64u);
  const std::string port = std::to_string(host_->port());
  const std::string call = R"({"cmd":"list_provider_models","payload":{}})";
  const std::string wrong_cookie = "tovik_session_" + port + "=" + std::string(64, '0');
  struct Case {
    const char* what;
    const char* method;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"bridge script without cookie", "GET", "/__tovik/bridge.js", {}, 403},
      {"bridge script with a made-up cookie", "GET", "/__tovik/bridge.js", {{"Cookie", wrong_cookie}}, 403},
      {"bridge script with another host's cookie",
       "GET",
       "/__tovik/bridge.js",
       {{"Cookie", "tovik_session_1=" + cookie_.substr(cookie_.find('=') + 1)}},
       403},
      {"page without cookie", "GET", "/chat", {}, 403},
      {"call without cookie",
       "POST",
       "/__tovik/invoke",
       {{"Origin", origin()}, {"X-Tovik-Invoke-Key", key}},
       403},
      {"call without Origin",
       "POST",
       "/__tovik/invoke",
       {{"Cookie", cookie_}, {"X-Tovik-Invoke-Key", key}},
       403},
      {"call from another site",
       "POST",
       "/__tovik/invoke",
       {{"Cookie", cookie_}, {"Origin", "http://evil.example"}, {"X-Tovik-Invoke-Key", key}},
       403},
      {"call from another loopback port",
       "POST",
       "/__tovik/invoke",
       {{"Cookie", cookie_}, {"Origin", "http://127.0.0.1:1"}, {"X-Tovik-Invoke-Key", key}},
       403},
      {"call from an opaque origin",
       "POST",
       "/__tovik/invoke",
       {{"Cookie", cookie_}, {"Origin", "null"}, {"X-Tovik-Invoke-Key", key}},
       403},
      {"event stream without cookie",
       "GET",
       "/__tovik/events?session=ab",
       {{"X-Tovik-Invoke-Key", key}},
       403},
      {"event stream without key", "GET", "/__tovik/events?session=ab", {{"Cookie", cookie_}}, 403},
      {"event stream with a wrong key",
       "GET",
       "/__tovik/events?session=ab",
       {{"Cookie", cookie_}, {"X-Tovik-Invoke-Key", std::string(64, 'f')}},
       403},
      {"byte result without cookie", "GET", "/__tovik/bytes/" + std::string(64, 'a'), {}, 403},
      {"new address without cookie", "POST", "/__tovik/open", {{"Origin", origin()}}, 403},
      {"new address without Origin", "POST", "/__tovik/open", {{"Cookie", cookie_}}, 403},
      {"front end file without cookie (public)", "GET", "/assets/worker.mjs", {}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = std::string(c.method) == "GET" ? client().Get(c.path, c.headers)
                                              : client().Post(c.path, c.headers, call, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body.find(key), std::string::npos) << "the invoke key leaked";
    EXPECT_FALSE(res->has_header("Set-Cookie"));
  }
  EXPECT_EQ(dispatched_, 0) << "a refused request reached the back end";
}

TEST_F(ServeTest, ABrowserThatIsInCallsHearsEventsAndLetsAnotherIn) {
  const std::string key = invoke_key();
  httplib::Headers headers = accepting("");
  headers.emplace("X-Tovik-Invoke-Key", key);
  auto call =
      client().Post("/__tovik/invoke", headers, R"({"cmd":"get_settings","payload":{}})", "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->body, R"({"ok":true,"value":"get_settings"})");
  EXPECT_EQ(dispatched_, 1);

  auto listen = client().Post("/__tovik/invoke",
                              httplib::Headers{{"Cookie", cookie_},
                                               {"Origin", origin()},
                                               {"X-Tovik-Invoke-Key", key},
                                               {"X-Tovik-Session", "feed1"}},
                              R"({"cmd":"plugin:event|listen","payload":{"event":"chat:token","handler":7}})",
                              "application/json");
  ASSERT_TRUE(listen);
  RawConnection stream(host_->port(), stream_request(host_->port(), cookie_, key, 1));
  host_->emit("chat:token", Json{{"text", "harbour"}});
  const std::string event = R"(data: [["chat:token",{"text":"harbour"},[[7,)";
  const std::string seen = stream.read_until(event, std::chrono::seconds(10));
  EXPECT_NE(seen.find("200 OK"), std::string::npos) << seen;
  EXPECT_NE(seen.find(event), std::string::npos) << seen;

  auto door = client().Post("/__tovik/open", accepting(""), "", "application/json");
  ASSERT_TRUE(door);
  ASSERT_EQ(door->status, 200);
  auto url = parse_json_strict(door->body);
  ASSERT_TRUE(url.has_value()) << door->body;
  const std::string next = (*url)["url"].get<std::string>();
  ASSERT_TRUE(next.starts_with(origin() + "/__tovik/open/")) << next;
  auto opened = client().Get(next.substr(origin().size()));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->status, 303);
  EXPECT_TRUE(opened->has_header("Set-Cookie"));
}

// Idle streams from other processes are refused at once; a browser's own streams are capped (its oldest
// makes way), and all streams together leave server threads for calls.
TEST_F(ServeTest, ManyIdleEventStreamsCannotBlockCalls) {
  const std::string key = invoke_key();
  const int port = host_->port();
  // A browser's fifth stream closes its first.
  std::vector<std::unique_ptr<RawConnection>> own;
  for (int i = 0; i < 5; ++i) {
    own.push_back(std::make_unique<RawConnection>(port, stream_request(port, cookie_, key, i)));
    // Each stream is taken before the next one comes, so the first is the oldest.
    EXPECT_NE(own.back()->read_until("200 OK", std::chrono::seconds(10)).find("200 OK"), std::string::npos);
  }
  EXPECT_TRUE(own.front()->closed_by_server(std::chrono::milliseconds(2000)));
  // A check that nothing happens: the newest stream stays open (nothing marks that it will, so it is
  // given a moment).
  EXPECT_FALSE(own.back()->closed_by_server(std::chrono::milliseconds(100)));

  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 40; ++i)
    idle.push_back(std::make_unique<RawConnection>(port, stream_request(port, "", key, i)));
  std::vector<std::string> browsers = {cookie_};
  for (int b = 0; b < 5; ++b) browsers.push_back(log_in());
  for (int i = 0; i < 40; ++i) {
    const std::string& cookie = browsers[static_cast<std::size_t>(i) % browsers.size()];
    idle.push_back(std::make_unique<RawConnection>(port, stream_request(port, cookie, key, 100 + i)));
  }
  // Another process's streams are answered and closed at once.
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(idle[static_cast<std::size_t>(i)]->closed_by_server(std::chrono::milliseconds(2000)));
  }

  expect_calls_answered_within(key, std::chrono::seconds(2));
}

TEST_F(ServeTest, ARangeOfAFileIsServedFromItsOffset) {
  httplib::Headers headers = accepting("gzip, deflate, br, zstd");
  headers.emplace("Range", "bytes=1000-1999");
  auto res = client().Get("/assets/worker.mjs", headers);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Content-Range"), "bytes 1000-1999/" + std::to_string(script_.size()));
  EXPECT_FALSE(res->has_header("Content-Encoding"));
  EXPECT_EQ(res->body, script_.substr(1000, 1000));
}

// Connections that send their head a byte at a time (or nothing) wait on the head reader, not on a server
// thread: calls go on answering at once, and each slow connection is answered 408 and closed when its time
// is up, however steadily it dribbles.
TEST_F(ServeTest, SlowHeadsHoldNoServerThreadAndAreDroppedInTime) {
  HeadLimits heads;
  heads.head_time = std::chrono::milliseconds(1500);
  start(heads);
  const std::string key = invoke_key();
  const int port = host_->port();
  constexpr int kSlow = 40;
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < kSlow; ++i) slow.push_back(std::make_unique<RawConnection>(port, ""));
  const std::string head = "POST /__tovik/invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nX-Padding: " + std::string(4096, 'p');
  std::atomic<bool> stop = false;
  std::thread dribbler([&] {
    for (std::size_t at = 0; !stop && at < head.size(); ++at) {
      for (auto& connection : slow) connection->send_more(head.substr(at, 1));
      std::this_thread::sleep_for(
          std::chrono::milliseconds(50));  // the client's pace, not a wait for the server
    }
  });

  expect_calls_answered_within(key, std::chrono::milliseconds(500));
  for (int i = 0; i < kSlow; ++i) {
    SCOPED_TRACE(i);
    const std::string seen = slow[static_cast<std::size_t>(i)]->read_until_closed(std::chrono::seconds(5));
    EXPECT_TRUE(seen.starts_with("HTTP/1.1 408 ")) << seen;
  }
  stop = true;
  dribbler.join();
  EXPECT_EQ(dispatched_, 8);
}

// A request with a body is answered from its head alone: a refused one before any of its body is sent, so
// a gigabyte announced (and then sent) is never read, let alone held.
TEST_F(ServeTest, BodiesAreRefusedFromTheHeadBeforeTheyAreRead) {
  const std::string key = invoke_key();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(host_->port()) + "\r\n";
  const std::string in =
      "Cookie: " + cookie_ + "\r\nOrigin: " + origin() + "\r\nX-Tovik-Invoke-Key: " + key + "\r\n";
  const std::string gigabyte = "Content-Length: 1073741824\r\n";
  struct Case {
    const char* what;
    std::string head;
    std::string status;
    std::string body_part;
  };
  const Case cases[] = {
      {"no session", "POST /__tovik/invoke HTTP/1.1\r\n" + host + "Origin: " + origin() + "\r\n" + gigabyte,
       "403", "no session"},
      {"no session, waiting for leave to send",
       "POST /__tovik/invoke HTTP/1.1\r\n" + host + gigabyte + "Expect: 100-continue\r\n", "403", ""},
      {"another origin",
       "POST /__tovik/invoke HTTP/1.1\r\n" + host + "Cookie: " + cookie_ +
           "\r\nOrigin: http://evil.example\r\n" + gigabyte,
       "403", "forbidden origin"},
      {"over the call cap", "POST /__tovik/invoke HTTP/1.1\r\n" + host + in + "Content-Length: 67108865\r\n",
       "413", R"x({"ok":false,"error":"request body of 67108865 bytes is too large (at most 67108864)"})x"},
      {"a further address with a body",
       "POST /__tovik/open HTTP/1.1\r\n" + host + in + "Content-Length: 1025\r\n", "413", "too large"},
      {"chunked", "POST /__tovik/invoke HTTP/1.1\r\n" + host + in + "Transfer-Encoding: chunked\r\n", "411",
       ""},
      {"no length", "POST /__tovik/invoke HTTP/1.1\r\n" + host + in, "411", ""},
      {"compressed",
       "POST /__tovik/invoke HTTP/1.1\r\n" + host + in + "Content-Encoding: gzip\r\nContent-Length: 9\r\n",
       "415", ""},
      {"another method", "PUT /__tovik/invoke HTTP/1.1\r\n" + host + in + gigabyte, "405", ""},
      {"another path", "POST /elsewhere HTTP/1.1\r\n" + host + in + gigabyte, "404", ""},
      {"another host", "POST /__tovik/invoke HTTP/1.1\r\nHost: evil.example\r\n" + in + gigabyte, "421", ""},
      {"a head over 32 KiB",
       "GET /assets/worker.mjs HTTP/1.1\r\n" + host + "X-Padding: " + std::string(40 * 1024, 'p') + "\r\n",
       "431", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection connection(host_->port(), c.head + "\r\n");
    const std::string seen = connection.read_until_closed(std::chrono::seconds(2));
    EXPECT_TRUE(seen.starts_with("HTTP/1.1 " + c.status + " ")) << seen;
    EXPECT_EQ(seen.find("100 Continue"), std::string::npos) << seen;
    EXPECT_NE(seen.find(c.body_part), std::string::npos) << seen;
  }

  // Sent anyway, the gigabyte is drained for a moment and dropped; the refusal arrives all the same.
  RawConnection pushy(host_->port(), "POST /__tovik/invoke HTTP/1.1\r\n" + host + gigabyte + "\r\n");
  const std::string chunk(1 << 20, 'x');
  for (int i = 0; i < 64; ++i) pushy.send_more(chunk);
  EXPECT_TRUE(pushy.read_until_closed(std::chrono::seconds(5)).starts_with("HTTP/1.1 403 "));
  EXPECT_EQ(dispatched_, 0) << "a refused request reached the back end";
}

// A call within the cap is read whole, from the part that came with its head and the rest from the socket.
TEST_F(ServeTest, ALargeCallWithinTheCapIsReadWhole) {
  httplib::Headers headers = accepting("");
  headers.emplace("X-Tovik-Invoke-Key", invoke_key());
  const std::string call =
      R"({"cmd":"get_settings","payload":{"pad":")" + std::string(16 << 20, 'p') + R"("}})";
  auto res = client().Post("/__tovik/invoke", headers, call, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"ok":true,"value":"get_settings"})");
  EXPECT_EQ(dispatched_, 1);
}

}  // namespace
}  // namespace tovik
