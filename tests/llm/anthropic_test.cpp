// The Anthropic client against a loopback server speaking the Messages API with server-sent events.
#include "llm/anthropic.hpp"

#include <gtest/gtest.h>

#include "llm/chat_harness.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_providers.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using testing_llm::run_chat;
using testing_llm::tokens_then_done;
using testing_llm::user_says;

// Tests script a reply on the loopback server, run the client against it, and then check the
// streamed items, the result and the recorded request. The fixture owns the server and the
// helpers: serve_chat() sets the reply for the messages path and has to run before the call it
// should answer, while provider() builds a new client on each use. Chat calls go through run_chat,
// which reads the channel while chat_stream runs on its own thread. The result and the items are
// checked separately, because a failed call can still have delivered tokens.
class AnthropicTest : public ::testing::Test {
 protected:
  // The base URL ends in three slashes on purpose: requests must still arrive at /v1/messages, the
  // path that serve_chat registers.
  std::unique_ptr<AnthropicProvider> provider(std::string key = "ak-1") {
    return std::make_unique<AnthropicProvider>(
        server_.url() + "/v1///", "claude-x", std::move(key),
        HttpClient(HttpLimits{.connect = 30s, .idle = 30s, .total = 30s}));
  }
  void serve_chat(FakeReply reply) { server_.on("POST", "/v1/messages", std::move(reply)); }

  FakeHttpServer server_;
};

TEST_F(AnthropicTest, SendsTheDocumentedRequestAndStreamsTokens) {
  serve_chat(fake::sse_reply(fake::anthropic_chat_events({"Hel", "lo"})));
  // System messages are collected from wherever they stand and joined with a blank line, so S1 and
  // S2 become "S1\n\nS2". The user and assistant turns keep their order, and the "tool" message is
  // left out of the body.
  auto run = run_chat(*provider(),
                      {{"user", "a"}, {"system", "S1"}, {"assistant", "b"}, {"system", "S2"}, {"tool", "t"}});
  ASSERT_TRUE(run.result) << app_error_fmt(run.result.error());
  EXPECT_EQ(run.items, tokens_then_done({"Hel", "lo"}));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/messages");
  EXPECT_EQ(requests[0].header("x-api-key"), "ak-1");
  EXPECT_EQ(requests[0].header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_FALSE(requests[0].header("Authorization").has_value());
  // The body is compared as one string, so the order of the JSON fields matters as well as their
  // values.
  EXPECT_EQ(
      requests[0].body,
      R"({"model":"claude-x","max_tokens":2048,"system":"S1\n\nS2","messages":[{"role":"user","content":"a"},)"
      R"({"role":"assistant","content":"b"}],"stream":true})");
}

TEST_F(AnthropicTest, JoinsSystemMessages) {
  struct Case {
    const char* name;
    std::vector<ChatMessage> messages;
    std::string want_system_and_messages;
  };
  // The separator goes between messages even when one is empty: "" followed by "X" gives "\n\nX".
  // Having no system message gives null, which differs from one empty message, which gives "".
  const Case cases[] = {
      {"no system message", {{"user", "q"}}, R"("system":null,"messages":[{"role":"user","content":"q"}])"},
      {"one empty system message",
       {{"system", ""}, {"user", "q"}},
       R"("system":"","messages":[{"role":"user","content":"q"}])"},
      {"empty then X", {{"system", ""}, {"system", "X"}}, R"("system":"\n\nX","messages":[])"},
  };
  serve_chat(fake::sse_reply(fake::anthropic_chat_events({})));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = run_chat(*provider(), c.messages);
    ASSERT_TRUE(run.result);
    // The server keeps the requests of earlier cases, so the last one belongs to this case.
    EXPECT_NE(server_.requests().back().body.find(c.want_system_and_messages), std::string::npos)
        << server_.requests().back().body;
  }
}

TEST_F(AnthropicTest, HandlesEvents) {
  const std::string delta =
      R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"x"}})";
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> tokens;
  };
  // Text comes only from text_delta pieces, and an empty text yields no token. In the message_stop
  // case the delta sent afterwards is dropped, leaving one "x". In the CRLF case the second delta
  // counts although the body ends without a blank line.
  const Case cases[] = {
      {"other delta type",
       R"(data: {"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}})"
       "\n\n",
       {}},
      {"empty text",
       R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":""}})"
       "\n\n",
       {}},
      {"nothing after message_stop",
       "data: " + delta + "\n\ndata: {\"type\":\"message_stop\"}\n\ndata: " + delta + "\n\n",
       {"x"}},
      {"ping events and unknown types",
       "event: ping\ndata: {\"type\":\"ping\"}\n\ndata: " + delta + "\n\n",
       {"x"}},
      {"CRLF events with a last event lacking its blank line",
       "data: " + delta + "\r\n\r\ndata: " + delta,
       {"x", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve_chat(fake::sse_reply({c.body}));
    auto run = run_chat(*provider(), user_says("q"));
    ASSERT_TRUE(run.result) << app_error_fmt(run.result.error());
    // Most of these bodies have no message_stop, so this also checks that the plain end of the
    // reply finishes with Done.
    EXPECT_EQ(run.items, tokens_then_done(c.tokens));
  }
}

TEST_F(AnthropicTest, SplitCharacterArrivesWhole) {
  const std::string body = fake::joined(fake::anthropic_chat_events({"na\xC3\xAFve"}));
  FakeReply reply = fake::sse_reply({});
  // The cut falls one byte after the start of C3 AF, so the two bytes of the character arrive in
  // different steps. Decoding each step by itself would break the character.
  reply.steps = split_steps(body, {body.find("\xC3\xAF") + 1}, 40ms);
  serve_chat(reply);
  auto run = run_chat(*provider(), user_says("q"));
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.items, tokens_then_done({"na\xC3\xAFve"}));
}

TEST_F(AnthropicTest, ErrorEventEndsTheCallWithItsMessage) {
  auto events = fake::anthropic_chat_events({"part"});
  // Index 2 holds the text delta, so inserting at index 3 puts the error right after "part".
  events.insert(
      events.begin() + 3,
      "event: error\ndata: "
      "{\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}\n\n");
  serve_chat(fake::sse_reply(events));
  auto run = run_chat(*provider(), user_says("q"));
  ASSERT_FALSE(run.result);
  EXPECT_EQ(app_error_fmt(run.result.error()), "provider 'anthropic' returned an error: Overloaded");
  // The token sent before the error stays delivered, but no Done follows it.
  EXPECT_EQ(run.items, std::vector<StreamItem>{StreamItem::token("part")});
}

TEST_F(AnthropicTest, StatusOutside2xxGivesStatusAndBody) {
  serve_chat(FakeReply::json(400, R"({"type":"error"})"));
  auto run = run_chat(*provider(), user_says("q"));
  ASSERT_FALSE(run.result);
  EXPECT_EQ(app_error_fmt(run.result.error()),
            "provider 'anthropic' returned an error: chat 400 Bad Request: {\"type\":\"error\"}");
  EXPECT_TRUE(run.items.empty());
}

TEST_F(AnthropicTest, CancelWhileStreaming) {
  // Only the delta event is sent, without a message_stop, and the held step keeps the reply open.
  // The call is therefore still waiting when the cancel comes.
  FakeReply reply = fake::sse_reply({fake::anthropic_chat_events({"one"})[2]});
  reply.steps.push_back(FakeStep{.hold = true});
  serve_chat(reply);
  auto cancel = CancelToken::make();
  // This callback runs on the reading thread while chat_stream runs on the worker. Returning true
  // keeps the receiver open, so the Done sent after the cancel is still collected.
  auto run = run_chat(*provider(), user_says("q"), cancel, [&](const StreamItem&) {
    cancel->cancel();
    return true;
  });
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().kind(), ErrorKind::cancelled);
  EXPECT_EQ(run.items, (std::vector<StreamItem>{StreamItem::token("one"), StreamItem::done()}));
}

// Both chat and ping must check the key before they connect, which the empty request list
// confirms.
TEST_F(AnthropicTest, EmptyKeyFailsWithoutARequest) {
  auto p = provider("");
  auto run = run_chat(*p, user_says("q"));
  EXPECT_EQ(run.result.error(), AppError::missing_api_key("anthropic"));
  EXPECT_EQ(p->ping().error(), AppError::missing_api_key("anthropic"));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(AnthropicTest, PingSendsOneTokenRequest) {
  serve_chat(FakeReply::json(200, "{}"));
  ASSERT_TRUE(provider()->ping());
  EXPECT_EQ(server_.requests().back().body,
            R"({"model":"claude-x","max_tokens":1,"messages":[{"role":"user","content":"ping"}]})");
  // Status 529 has no standard reason phrase, so the text falls back to "<unknown status code>".
  // Unlike a chat error, the ping error leaves out the reply body.
  serve_chat(FakeReply::json(529, "{}"));
  EXPECT_EQ(app_error_fmt(provider()->ping().error()),
            "provider 'anthropic' returned an error: ping status 529 <unknown status code>");
}

}  // namespace
}  // namespace tovik
