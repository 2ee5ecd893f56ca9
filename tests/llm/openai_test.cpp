// The OpenAI-style client against a loopback server speaking its protocol: requests as received, tokens
// in order, event-stream edge cases, errors, cancellation, deadlines and embeddings.
#include "llm/openai.hpp"

#include <gtest/gtest.h>

#include "llm/chat_harness.hpp"
#include "llm/openai_compat.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_providers.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using testing_llm::run_chat;
using testing_llm::tokens_then_done;
using testing_llm::user_says;

// Checks OpenAiProvider over HTTP against a loopback server that plays back scripted replies.
// Tests typically register a reply, run one call, then compare three things: the result, the items
// the reader saw and the requests the server recorded. Timing and cancellation tests script the
// reply step by step, with delays, holds or drops, and choose client limits so that only the limit
// or event under test can end the call in time. Embedding and ping tests use the same server
// without streaming.
HttpClient quick_client() {
  return HttpClient(HttpLimits{.connect = 10s, .idle = 10s, .total = 10s});
}

class OpenAiTest : public ::testing::Test {
 protected:
  // The defaults give a working provider with a required key. The base URL ends in two slashes so
  // that path checks also cover their removal. With `key_optional` false, an empty key makes chat
  // and ping fail before a request is sent.
  std::unique_ptr<OpenAiProvider> provider(std::string key = "sk-test", HttpClient client = quick_client(),
                                           bool key_optional = false) {
    return std::make_unique<OpenAiProvider>(server_.url() + "/v1//", "embed-m", "chat-m", std::move(key),
                                            client, key_optional);
  }
  void serve_chat(FakeReply reply) { server_.on("POST", "/v1/chat/completions", std::move(reply)); }

  FakeHttpServer server_;
};

TEST_F(OpenAiTest, StreamsTokensInOrderAndSendsTheRequestAsDocumented) {
  serve_chat(fake::sse_reply(fake::openai_chat_events({"Hel", "", "lo"})));
  auto run = run_chat(*provider(), {{"system", "S"}, {"user", "q \"x\""}});
  ASSERT_TRUE(run.result) << app_error_fmt(run.result.error());
  // The empty piece between the two tokens is dropped and not passed on as an empty token.
  EXPECT_EQ(run.items, tokens_then_done({"Hel", "lo"}));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");  // both trailing slashes of the base removed
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(
      requests[0].body,
      R"({"model":"chat-m","messages":[{"role":"system","content":"S"},{"role":"user","content":"q \"x\""}],)"
      R"("stream":true})");
}

TEST_F(OpenAiTest, ReadsEventStreamEdgeCases) {
  const std::string hi = fake::openai_chat_event("hi");
  // Cuts the 6 characters of `data: ` from the front and the 2 line feeds from the end, 8 in all,
  // so the cases can put their own framing around the payload.
  const std::string payload_hi = hi.substr(6, hi.size() - 8);  // the JSON alone
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> tokens;
  };
  // The cases fix where this reader differs from the event-stream standard: two data lines in one
  // event are two payloads, not one joined by a line feed, and a last event without its blank line
  // still counts. Payloads that are not JSON or have no choices are skipped without ending the
  // stream. A finish_reason does end it, after the content beside it has been sent, so the `hi`
  // that follows never arrives.
  const Case cases[] = {
      {"prefix repeated without a gap", "data:data:" + payload_hi + "\n\n", {"hi"}},
      {"prefix repeated after a blank is skipped", "data: data: " + payload_hi + "\n\n", {}},
      {"blanks before the prefix", "   data: " + payload_hi + "\n\n", {"hi"}},
      {"event name line skipped", "event: delta\ndata: " + payload_hi + "\n\n", {"hi"}},
      {"each data line is its own payload",
       "data: " + payload_hi + "\ndata: " + payload_hi + "\n\n",
       {"hi", "hi"}},
      {"not JSON, then a good event", "data: {nope\n\n" + hi, {"hi"}},
      {"no choices, then a good event", "data: {\"id\":1}\n\n" + hi, {"hi"}},
      {"CRLF line ends",
       "data: " + payload_hi + "\r\n\r\n" + "data: " + payload_hi + "\r\n\r\n",
       {"hi", "hi"}},
      {"CR line ends", "data: " + payload_hi + "\r\r", {"hi"}},
      {"last event without its blank line", hi + "data: " + payload_hi, {"hi", "hi"}},
      {"content and finish_reason, then nothing more",
       R"(data: {"choices":[{"delta":{"content":"end"},"finish_reason":"stop"}]})"
       "\n\n" +
           hi,
       {"end"}},
      {"null content sends nothing",
       R"(data: {"choices":[{"delta":{"content":null}}]})"
       "\n\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The body goes out exactly as written, so the stream may end with no closing marker; the call
    // must still succeed and send done.
    serve_chat(fake::sse_reply({c.body}));
    auto run = run_chat(*provider(), user_says("q"));
    ASSERT_TRUE(run.result) << app_error_fmt(run.result.error());
    EXPECT_EQ(run.items, tokens_then_done(c.tokens));
  }
}

// A character whose bytes arrive in two writes reaches the channel whole, as does an event split
// between writes.
TEST_F(OpenAiTest, DecodesUtf8PerEventNotPerNetworkChunk) {
  const std::string body = fake::joined(fake::openai_chat_events({"caf\xC3\xA9", "\xF0\x9F\x99\x82 ok"}));
  // Falls between the two bytes of the accented letter.
  const std::size_t e_acute = body.find("\xC3\xA9") + 1;
  // Falls after the second of the emoji's four bytes.
  const std::size_t emoji = body.find("\xF0\x9F\x99\x82") + 2;
  FakeReply reply = fake::sse_reply({});
  reply.steps = split_steps(body, {e_acute, emoji}, 40ms);
  serve_chat(reply);
  auto run = run_chat(*provider(), user_says("q"));
  ASSERT_TRUE(run.result) << app_error_fmt(run.result.error());
  EXPECT_EQ(run.items, tokens_then_done({"caf\xC3\xA9", "\xF0\x9F\x99\x82 ok"}));
}

TEST_F(OpenAiTest, ErrorInsideA2xxStreamEndsWithTheServersMessage) {
  // The status is already 2xx when the error arrives, so it has to be found in the payload. The
  // call returns the inner `message` text and leaves out the `type`.
  serve_chat(fake::sse_reply({fake::openai_chat_event("partial"),
                              R"(data: {"error":{"message":"The server had an error","type":"server_error"}})"
                              "\n\n"}));
  auto run = run_chat(*provider(), user_says("q"));
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().kind(), ErrorKind::provider_api);
  EXPECT_EQ(app_error_fmt(run.result.error()),
            "provider 'openai' returned an error: The server had an error");
  EXPECT_EQ(run.items, std::vector<StreamItem>{StreamItem::token("partial")});  // no Done
}

TEST_F(OpenAiTest, StatusOutside2xxReportsStatusAndWholeBody) {
  struct Case {
    int status;
    std::string want;
  };
  // 599 has no standard reason phrase, so the client puts a fixed placeholder in its place. The
  // JSON body is quoted as raw text, not searched for a message.
  const Case cases[] = {
      {401, "provider 'openai' returned an error: chat 401 Unauthorized: {\"error\":\"bad key\"}"},
      {599, "provider 'openai' returned an error: chat 599 <unknown status code>: {\"error\":\"bad key\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    serve_chat(FakeReply::json(c.status, R"({"error":"bad key"})"));
    auto run = run_chat(*provider(), user_says("q"));
    ASSERT_FALSE(run.result);
    EXPECT_EQ(app_error_fmt(run.result.error()), c.want);
    EXPECT_TRUE(run.items.empty());
  }
}

// A server that answers an error with an endless body: the message carries its first 64 KiB only.
TEST_F(OpenAiTest, ALongErrorBodyIsCutInTheMessage) {
  // Sends 1,048,576 bytes, of which 65,536 must remain. The cut applies to the body alone: the
  // prefix comes on top of it.
  serve_chat(FakeReply::text(500, std::string(1 << 20, 'e')));
  auto run = run_chat(*provider(), user_says("q"));
  ASSERT_FALSE(run.result);
  const std::string prefix = "provider 'openai' returned an error: chat 500 Internal Server Error: ";
  EXPECT_EQ(app_error_fmt(run.result.error()), prefix + std::string(64 * 1024, 'e'));
}

TEST_F(OpenAiTest, CancelMidStreamSendsDoneAndReturnsCancelled) {
  FakeReply reply = fake::sse_reply({fake::openai_chat_event("first")});
  // The held step keeps the reply unfinished, so the end of the stream cannot be what stops the
  // call.
  reply.steps.push_back(FakeStep{.bytes = fake::openai_chat_event("never"), .hold = true});
  serve_chat(reply);
  // The idle limit is far away: only a prompt cancellation ends the call with `cancelled`.
  auto slow =
      std::make_unique<OpenAiProvider>(server_.url() + "/v1", "e", "c", "k",
                                       HttpClient(HttpLimits{.connect = 30s, .idle = 30s, .total = 30s}));
  auto cancel = CancelToken::make();
  // Cancels on the token only; the done item that follows passes through the same callback.
  auto run = run_chat(*slow, user_says("q"), cancel, [&](const StreamItem& item) {
    if (item.kind == StreamItem::Kind::Token) cancel->cancel();
    return true;
  });
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().kind(), ErrorKind::cancelled);
  // The reader sees a normal end of stream although the caller gets `cancelled`.
  EXPECT_EQ(run.items, (std::vector<StreamItem>{StreamItem::token("first"), StreamItem::done()}));
}

TEST_F(OpenAiTest, ReaderGoneEndsTheCallWithSuccess) {
  std::vector<std::string> many(200, "t");
  serve_chat(fake::sse_reply(fake::openai_chat_events(many)));
  // A callback that returns false stands for a reader that has gone. The refused item is still
  // recorded, which is why one item is expected and not zero; the other tokens and the done item
  // are not sent.
  auto run =
      run_chat(*provider(), user_says("q"), CancelToken::make(), [](const StreamItem&) { return false; });
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.items.size(), 1u);
}

TEST_F(OpenAiTest, SilentServerEndsTheStreamAtTheIdleLimit) {
  FakeReply reply = fake::sse_reply({fake::openai_chat_event("early")});
  reply.steps.push_back(FakeStep{.bytes = fake::openai_chat_event("late"), .hold = true});
  serve_chat(reply);
  // With 300 ms idle against 60 s total, the idle limit is the one that ends the silent stream.
  auto p = provider("k", HttpClient(HttpLimits{.connect = 5s, .idle = 300ms, .total = 60s}));
  auto run = run_chat(*p, user_says("q"));
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().kind(), ErrorKind::provider_api);
  // The `stream: ` prefix marks a failure after the reply has begun. A dropped connection gets the
  // same prefix.
  EXPECT_TRUE(run.result.error().second().starts_with("stream: ")) << run.result.error().second();
  EXPECT_EQ(run.items, std::vector<StreamItem>{StreamItem::token("early")});  // no Done
}

// A reply that keeps arriving is not cut off by the request limit, which bounds only connecting and
// each wait for data.
TEST_F(OpenAiTest, LongReplyThatKeepsArrivingOutlastsTheTotalLimit) {
  const auto events = fake::openai_chat_events({"a", "b", "c", "d", "e"});
  FakeReply reply = fake::sse_reply({});
  // Five events at 100 ms each take about 500 ms, twice the total limit of 250 ms, while each
  // single wait stays far below the 5 s idle limit.
  for (const std::string& e : events) reply.steps.push_back(FakeStep{.bytes = e, .delay = 100ms});
  serve_chat(reply);
  auto p = provider("k", HttpClient(HttpLimits{.connect = 5s, .idle = 5s, .total = 250ms}));
  auto run = run_chat(*p, user_says("q"));
  ASSERT_TRUE(run.result) << app_error_fmt(run.result.error());
  EXPECT_EQ(run.items, tokens_then_done({"a", "b", "c", "d", "e"}));
}

TEST_F(OpenAiTest, DroppedConnectionIsAStreamError) {
  FakeReply reply = fake::sse_reply({fake::openai_chat_event("x")});
  reply.steps.push_back(FakeStep{.drop = true});
  serve_chat(reply);
  auto run = run_chat(*provider(), user_says("q"));
  ASSERT_FALSE(run.result);
  EXPECT_TRUE(run.result.error().second().starts_with("stream: ")) << run.result.error().second();
  // The token received before the drop is kept, and neither an error nor a done item follows it.
  EXPECT_EQ(run.items, std::vector<StreamItem>{StreamItem::token("x")});
}

TEST_F(OpenAiTest, EmptyKeyIsRefusedForChatAndPingWithoutARequest) {
  // The key is empty and not optional, so both calls must fail with the missing-key error before
  // any network traffic.
  auto p = provider("");
  auto run = run_chat(*p, user_says("q"));
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error(), AppError::missing_api_key("openai"));
  EXPECT_TRUE(run.items.empty());
  auto ping = p->ping();
  ASSERT_FALSE(ping);
  EXPECT_EQ(ping.error(), AppError::missing_api_key("openai"));
  EXPECT_TRUE(server_.requests().empty());
}

// A custom endpoint without a key gets no Authorization header at all, on every request.
TEST_F(OpenAiTest, OptionalEmptyKeySendsNoAuthorizationHeader) {
  serve_chat(fake::sse_reply(fake::openai_chat_events({"ok"})));
  server_.on("GET", "/v1/models", FakeReply::json(200, fake::openai_models({"m"})));
  server_.on("POST", "/v1/embeddings", FakeReply::json(200, fake::openai_embeddings({{1, 2}})));
  // The wrapper takes ownership of the provider and reports its own name. Only the optional flag
  // lets the empty key through here.
  OpenAiCompatProvider compat(provider("", quick_client(), /*key_optional=*/true));
  EXPECT_EQ(compat.name(), "openai_compat");
  auto run = run_chat(compat, user_says("q"));
  ASSERT_TRUE(run.result) << app_error_fmt(run.result.error());
  ASSERT_TRUE(compat.ping());
  ASSERT_TRUE(compat.embed({"t"}));
  const auto requests = server_.requests();
  // One request each from chat, ping and embed, so the loop below covers all three ways of
  // building headers.
  ASSERT_EQ(requests.size(), 3u);
  for (const RecordedRequest& r : requests) {
    SCOPED_TRACE(r.path);
    EXPECT_FALSE(r.header("Authorization").has_value());
  }
}

TEST_F(OpenAiTest, PingSucceedsOn2xxAndReportsOtherStatuses) {
  auto p = provider();
  // 204 carries no body, so ping must succeed without reading a model list. For the 404 the
  // message gives the status and omits the body text.
  server_.on("GET", "/v1/models", FakeReply::json(204, ""));
  EXPECT_TRUE(p->ping());
  server_.on("GET", "/v1/models", FakeReply::json(404, "gone"));
  auto ping = p->ping();
  ASSERT_FALSE(ping);
  EXPECT_EQ(app_error_fmt(ping.error()), "provider 'openai' returned an error: ping status 404 Not Found");
  EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer sk-test");
}

TEST_F(OpenAiTest, UnreachableServerIsAProviderError) {
  // Nothing listens on this port. The failure must still name the provider and carry some text;
  // the wording is left open because it comes from the connection attempt.
  OpenAiProvider p("http://127.0.0.1:" + std::to_string(unused_loopback_port()), "e", "c", "k",
                   quick_client());
  auto ping = p.ping();
  ASSERT_FALSE(ping);
  EXPECT_EQ(ping.error().kind(), ErrorKind::provider_api);
  EXPECT_EQ(ping.error().first(), "openai");
  EXPECT_FALSE(ping.error().second().empty());
}

TEST_F(OpenAiTest, EmbedSendsAllTextsAndReturnsVectorsInOrder) {
  // These values are exact in binary floating point, so the vectors can be compared with plain
  // equality.
  server_.on("POST", "/v1/embeddings", FakeReply::json(200, fake::openai_embeddings({{0.5f, 1}, {2, -3}})));
  auto vectors = provider()->embed({"a", "b\xC3\xA9"});
  ASSERT_TRUE(vectors) << app_error_fmt(vectors.error());
  EXPECT_EQ(*vectors, (std::vector<Embedding>{{0.5f, 1.0f}, {2.0f, -3.0f}}));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "{\"model\":\"embed-m\",\"input\":[\"a\",\"b\xC3\xA9\"]}");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test");
}

TEST_F(OpenAiTest, EmbedFailures) {
  struct Case {
    const char* name;
    FakeReply reply;
    ErrorKind kind;
    std::string message;  // full display text, or empty to check only the kind
  };
  // A bad status or a wrong vector count is a provider_api error; a 2xx body that cannot be read
  // is ErrorKind::http. The duplicate key shows the order of the checks: were the body accepted,
  // its empty list would fail the count check as provider_api instead.
  const Case cases[] = {
      {"vector count differs from text count", FakeReply::json(200, fake::openai_embeddings({{1}})),
       ErrorKind::provider_api, "provider 'openai' returned an error: embed: expected 2 vectors, got 1"},
      {"status outside 2xx", FakeReply::text(500, "boom"), ErrorKind::provider_api,
       "provider 'openai' returned an error: embed 500 Internal Server Error: boom"},
      {"2xx body that is not JSON", FakeReply::text(200, "<html>"), ErrorKind::http, ""},
      {"entry without embedding", FakeReply::json(200, R"({"data":[{"index":0},{"index":1}]})"),
       ErrorKind::http, ""},
      {"duplicate key", FakeReply::json(200, R"({"data":[],"data":[]})"), ErrorKind::http, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.on("POST", "/v1/embeddings", c.reply);
    auto vectors = provider()->embed({"a", "b"});
    ASSERT_FALSE(vectors);
    EXPECT_EQ(vectors.error().kind(), c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(app_error_fmt(vectors.error()), c.message);
    }
  }
}

TEST_F(OpenAiTest, EmbedOfNoTextsMakesNoRequest) {
  // The key is empty as well, yet the call succeeds: with no texts, the result is an empty list
  // whatever the key.
  auto vectors = provider("")->embed({});
  ASSERT_TRUE(vectors);
  EXPECT_TRUE(vectors->empty());
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace tovik
