// The HTTP client against a loopback server: bodies whole and in pieces, statuses, limits, prompt
// cancellation, refused header values, and error texts without URL queries; the URL helpers.
#include "core/http.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_http_server.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;

HttpClient roomy() {
  return HttpClient(HttpLimits{.connect = 30s, .idle = 30s, .total = 30s});
}

TEST(HttpTest, StatusTextUsesTheStandardPhrase) {
  struct Case {
    int status;
    std::string_view want;
  };
  const Case cases[] = {{200, "200 OK"},
                        {401, "401 Unauthorized"},
                        {404, "404 Not Found"},
                        {429, "429 Too Many Requests"},
                        {599, "599 <unknown status code>"},
                        {0, "0 <unknown status code>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(http_status_text(c.status), c.want);
  }
}

TEST(HttpTest, RedactsTheQueryOfEveryUrl) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"Failed to connect to host", "Failed to connect to host"},
      {"bad https://h/p?key=abc end", "bad https://h/p?<redacted> end"},
      {"(http://a/b?x=1) and 'http://c/?k=2'", "(http://a/b?<redacted>) and 'http://c/?<redacted>'"},
      {"http://a/b no query", "http://a/b no query"},
      {"tail http://a?k", "tail http://a?<redacted>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(redact_url_queries(c.in), c.want);
  }
}

TEST(HttpTest, UrlHelpers) {
  EXPECT_EQ(percent_encode("aZ09-._~ &=/+?\xC3\xA9"), "aZ09-._~%20%26%3D%2F%2B%3F%C3%A9");
  EXPECT_EQ(percent_encode("a-b.c_d~e/f", "-_"), "a-b%2Ec_d%7Ee%2Ff");
  EXPECT_EQ(percent_encode(std::string_view("a\0b", 3), ""), "a%00b");
  EXPECT_EQ(join_url("http://h/v1///", "/models"), "http://h/v1/models");
  EXPECT_EQ(join_url("", "/models"), "/models");
}

TEST(HttpTest, FetchesWholeBodiesAndStreamsPieces) {
  FakeHttpServer server;
  server.on("GET", "/whole", FakeReply::text(418, "short and stout"));
  FakeReply pieces = FakeReply::stream("text/plain", {"one ", "two ", "three"});
  pieces.steps[1].delay = 30ms;
  server.on("POST", "/pieces", pieces);

  auto whole = roomy().fetch(HttpRequest{"GET", server.url() + "/whole", {}, ""});
  ASSERT_TRUE(whole) << app_error_fmt(whole.error());
  EXPECT_EQ(whole->status, 418);
  EXPECT_EQ(whole->body, "short and stout");

  auto stream = roomy().send(HttpRequest{"POST", server.url() + "/pieces", {{"x-test", "1"}}, "payload"},
                             HttpMode::streamed);
  ASSERT_TRUE(stream) << app_error_fmt(stream.error());
  EXPECT_EQ((*stream)->status(), 200);
  std::string all;
  while (true) {
    auto chunk = (*stream)->next_chunk();
    ASSERT_TRUE(chunk) << app_error_fmt(chunk.error());
    if (!*chunk) break;
    all += **chunk;
  }
  EXPECT_EQ(all, "one two three");
  const auto requests = server.requests();
  EXPECT_EQ(requests.back().body, "payload");
  EXPECT_EQ(requests.back().header("x-test"), "1");
  EXPECT_FALSE(requests.back().header("Expect").has_value());
}

// A reply body past the client's cap fails the request instead of filling memory, whether it is read whole
// or streamed, with or without a Content-Length; a prefix read takes only what it asks for.
TEST(HttpTest, BodiesPastTheCapFailTheRequest) {
  FakeHttpServer server;
  const std::string big(64 * 1024, 'x');
  server.on("GET", "/whole", FakeReply::text(200, big));
  server.on("GET", "/pieces",
            FakeReply::stream("text/plain", std::vector<std::string>(16, std::string(4096, 'y'))));
  server.on("GET", "/error", FakeReply::text(500, big));
  const HttpClient capped(HttpLimits{.connect = 5s, .idle = 5s, .total = 5s, .max_body_bytes = 32 * 1024});
  for (const char* path : {"/whole", "/pieces"}) {
    SCOPED_TRACE(path);
    auto stream = capped.send(HttpRequest{"GET", server.url() + path, {}, ""}, HttpMode::streamed);
    ASSERT_TRUE(stream) << app_error_fmt(stream.error());
    auto body = (*stream)->read_all();
    ASSERT_FALSE(body.has_value());
    EXPECT_EQ(body.error().kind(), ErrorKind::http);
    EXPECT_EQ(app_error_fmt(body.error()), "http: the reply is larger than 32768 bytes");
  }
  const HttpClient fitting(HttpLimits{.connect = 5s, .idle = 5s, .total = 5s, .max_body_bytes = big.size()});
  auto whole = fitting.fetch(HttpRequest{"GET", server.url() + "/whole", {}, ""});
  ASSERT_TRUE(whole) << app_error_fmt(whole.error());
  EXPECT_EQ(whole->body, big);

  auto error = roomy().send(HttpRequest{"GET", server.url() + "/error", {}, ""}, HttpMode::streamed);
  ASSERT_TRUE(error) << app_error_fmt(error.error());
  EXPECT_EQ((*error)->read_prefix(100), std::string(100, 'x'));
}

// libcurl is opened and initialised by the first request of the process; requests that race to be first
// all find it ready (the suites run each test in a process of its own, so these are the first).
TEST(HttpTest, FirstRequestsFromManyThreadsAtOnceAllSucceed) {
  FakeHttpServer server;
  server.on("GET", "/hello", FakeReply::text(200, "hello"));
  constexpr std::size_t kThreads = 8;
  std::vector<int> statuses(kThreads, 0);
  std::vector<std::string> bodies(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      auto reply = roomy().fetch(HttpRequest{"GET", server.url() + "/hello", {}, ""});
      if (!reply) {
        bodies[i] = app_error_fmt(reply.error());
        return;
      }
      statuses[i] = reply->status;
      bodies[i] = reply->body;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < kThreads; ++i) {
    EXPECT_EQ(statuses[i], 200) << bodies[i];
    EXPECT_EQ(bodies[i], "hello");
  }
}

TEST(HttpTest, RefusesHeaderValuesThatCouldAddHeaders) {
  FakeHttpServer server;
  for (const std::string& value :
       {std::string("a\r\nX-Evil: 1"), std::string("a\nb"), std::string("a\0b", 3)}) {
    auto sent = roomy().fetch(HttpRequest{"GET", server.url() + "/", {{"Authorization", value}}, ""});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind(), ErrorKind::http);
    EXPECT_EQ(sent.error().first().find("X-Evil"), std::string::npos);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpTest, TransportErrorsCarryNoQuery) {
  const std::string url = "http://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/m?key=top-secret";
  auto refused = roomy().fetch(HttpRequest{"GET", url, {}, ""});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::http);
  EXPECT_EQ(refused.error().first().find("top-secret"), std::string::npos) << refused.error().first();
  auto bad = roomy().fetch(HttpRequest{"GET", "ftp://127.0.0.1/x?key=top-secret", {}, ""});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().first().find("top-secret"), std::string::npos) << bad.error().first();
}

TEST(HttpTest, LimitsByMode) {
  FakeHttpServer server;
  FakeReply trickle = FakeReply::stream("text/plain", {});
  for (int i = 0; i < 4; ++i) trickle.steps.push_back(FakeStep{.bytes = "x", .delay = 100ms});
  server.on("GET", "/trickle", trickle);
  FakeReply silent = FakeReply::text(200, "late");
  silent.hold_head = true;
  server.on("GET", "/silent", silent);
  const HttpClient client(HttpLimits{.connect = 5s, .idle = 2s, .total = 200ms});
  const HttpClient short_idle(HttpLimits{.connect = 5s, .idle = 200ms, .total = 30s});

  // Buffered: the total limit ends a reply that keeps trickling.
  auto buffered = client.fetch(HttpRequest{"GET", server.url() + "/trickle", {}, ""});
  ASSERT_FALSE(buffered);
  EXPECT_EQ(buffered.error().kind(), ErrorKind::http);

  // Streamed: the same reply is read to its end, since data keeps arriving within the idle limit.
  auto streamed = client.send(HttpRequest{"GET", server.url() + "/trickle", {}, ""}, HttpMode::streamed);
  ASSERT_TRUE(streamed);
  auto body = (*streamed)->read_all();
  ASSERT_TRUE(body) << app_error_fmt(body.error());
  EXPECT_EQ(*body, "xxxx");

  // Streamed: a server that never answers is given up after the idle limit.
  auto no_head = short_idle.send(HttpRequest{"GET", server.url() + "/silent", {}, ""}, HttpMode::streamed);
  ASSERT_FALSE(no_head);
  EXPECT_EQ(no_head.error().kind(), ErrorKind::http);
}

TEST(HttpTest, CancellationEndsAnyWaitAtOnce) {
  FakeHttpServer server;
  FakeReply held = FakeReply::stream("text/plain", {"first"});
  held.steps.push_back(FakeStep{.bytes = "never", .hold = true});
  server.on("GET", "/held", held);
  FakeReply no_head = FakeReply::text(200, "x");
  no_head.hold_head = true;
  server.on("GET", "/nohead", no_head);

  // Waiting for the next piece: the limits are far away, so only the wake-up can end the wait.
  auto cancel = CancelToken::make();
  auto stream = roomy().send(HttpRequest{"GET", server.url() + "/held", {}, ""}, HttpMode::streamed, cancel);
  ASSERT_TRUE(stream);
  auto first = (*stream)->next_chunk();
  ASSERT_TRUE(first && *first);
  std::thread canceller([&] { cancel->cancel(); });
  auto next = (*stream)->next_chunk();
  canceller.join();
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().kind(), ErrorKind::cancelled);

  // Waiting for the head.
  auto cancel_head = CancelToken::make();
  std::thread head_canceller([&] {
    // Cancels once the request is in flight at the server.
    while (server.requests().size() < 2) std::this_thread::yield();
    cancel_head->cancel();
  });
  auto headless =
      roomy().send(HttpRequest{"GET", server.url() + "/nohead", {}, ""}, HttpMode::streamed, cancel_head);
  head_canceller.join();
  ASSERT_FALSE(headless);
  EXPECT_EQ(headless.error().kind(), ErrorKind::cancelled);
}

}  // namespace
}  // namespace tovik
