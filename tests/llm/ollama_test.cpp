// The Ollama client against a loopback server speaking its NDJSON chat, embed, tags and version API.
#include "llm/ollama.hpp"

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

// Checks OllamaProvider over HTTP on the loopback interface. Tests typically register a canned
// reply by method and path on the fixture's server, make a call through a fresh provider, then
// compare the result, the streamed items and the recorded request. The reply has to be registered
// before the call that fetches it. Chat tests go through run_chat, which hands back the result and
// the items separately, because the two can differ: a cancelled call fails and still streams a
// done item.
HttpClient test_client() {
  return HttpClient(HttpLimits{.connect = 30s, .idle = 30s, .total = 30s});
}

class OllamaTest : public ::testing::Test {
 protected:
  // The two extra slashes on the base URL check that trailing slashes are dropped, since the
  // request test expects the path to be exactly /api/chat.
  std::unique_ptr<OllamaProvider> provider() {
    return std::make_unique<OllamaProvider>(server_.url() + "//", "nomic-embed-text", "llama-x",
                                            test_client());
  }
  void serve_chat(FakeReply reply) { server_.on("POST", "/api/chat", std::move(reply)); }

  FakeHttpServer server_;
};

TEST_F(OllamaTest, SendsTheDocumentedRequestAndStreamsLines) {
  serve_chat(fake::ndjson_reply(fake::ollama_chat_lines({"Hel", "", "lo"})));
  auto run = run_chat(*provider(), {{"system", "S"}, {"user", "q"}});
  ASSERT_TRUE(run.result) << app_error_fmt(run.result.error());
  // The empty middle piece yields no item, so three pieces give two tokens and then done.
  EXPECT_EQ(run.items, tokens_then_done({"Hel", "lo"}));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/chat");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_FALSE(requests[0].header("Authorization").has_value());
  EXPECT_EQ(
      requests[0].body,
      R"({"model":"llama-x","messages":[{"role":"system","content":"S"},{"role":"user","content":"q"}],)"
      R"("stream":true})");
}

TEST_F(OllamaTest, LineEdgeCases) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> tokens;
  };
  const std::string a = R"({"message":{"content":"a"},"done":false})";
  // The first body has five lines: an empty one, one of blanks, `nope`, two objects run together
  // and one good object. Only the last gives a token. Where no line says done, the end of the body
  // still closes the stream normally; where one does, the line after it gives no token.
  const Case cases[] = {
      {"blank, white space, not JSON and two objects are skipped",
       "\n  \t\nnope\n" + a + a + "\n" + a + "\n",
       {"a"}},
      {"CRLF line ends", a + "\r\n" + a + "\r\n", {"a", "a"}},
      {"last line without a line feed", a + "\n" + a, {"a", "a"}},
      {"content and done on one line, nothing after",
       R"({"message":{"content":"z"},"done":true})"
       "\n" +
           a + "\n",
       {"z"}},
      {"done with a null message",
       R"({"message":null,"done":true})"
       "\n" +
           a + "\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve_chat(fake::ndjson_reply({c.body}));
    auto run = run_chat(*provider(), user_says("q"));
    ASSERT_TRUE(run.result) << app_error_fmt(run.result.error());
    EXPECT_EQ(run.items, tokens_then_done(c.tokens));
  }
}

TEST_F(OllamaTest, SplitCharacterArrivesWhole) {
  const std::string body = fake::joined(fake::ollama_chat_lines({"\xE6\x97\xA5\xE6\x9C\xAC"}));
  FakeReply reply = fake::ndjson_reply({});
  // Both characters take three bytes. The first offset falls after byte one of the first
  // character, the second after byte two of the other, so decoding each network piece by itself
  // would break both.
  reply.steps = split_steps(body, {body.find("\xE6\x97\xA5") + 1, body.find("\xE6\x9C\xAC") + 2}, 40ms);
  serve_chat(reply);
  auto run = run_chat(*provider(), user_says("q"));
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.items, tokens_then_done({"\xE6\x97\xA5\xE6\x9C\xAC"}));
}

TEST_F(OllamaTest, ReadErrorsSendErrorThenFail) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::string message_prefix;
  };
  // Index 0 takes just the token's line, so nothing after it can finish the stream before the
  // connection drops.
  FakeReply dropped = fake::ndjson_reply({fake::ollama_chat_lines({"ok"})[0]});
  dropped.steps.push_back(FakeStep{.drop = true});
  const Case cases[] = {
      {"line that is not UTF-8",
       fake::ndjson_reply({fake::ollama_chat_lines({"ok"})[0], "{\"message\":{\"content\":\"\xC3(\"}}\n"}),
       "stream did not contain valid UTF-8"},
      {"dropped connection", dropped, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve_chat(c.reply);
    auto run = run_chat(*provider(), user_says("q"));
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error().kind(), ErrorKind::provider_api);
    const std::string message = run.result.error().second();
    // An empty prefix matches any text, so the dropped connection is checked by kind and items,
    // not by wording.
    EXPECT_TRUE(message.starts_with(c.message_prefix)) << message;
    // The reader gets the failure as its last item, with the same text as the returned error, and
    // no done item.
    EXPECT_EQ(run.items, (std::vector<StreamItem>{StreamItem::token("ok"), StreamItem::error(message)}));
  }
}

TEST_F(OllamaTest, ErrorLineEndsTheCallWithTheServersMessage) {
  serve_chat(fake::ndjson_reply({fake::ollama_chat_lines({"ok"})[0],
                                 R"({"error":"model runner has unexpectedly stopped"})"
                                 "\n"}));
  auto run = run_chat(*provider(), user_says("q"));
  ASSERT_FALSE(run.result);
  EXPECT_EQ(app_error_fmt(run.result.error()),
            "provider 'ollama' returned an error: model runner has unexpectedly stopped");
  // Unlike a read failure, an error line from the server adds no error item; its message is found
  // only in the result.
  EXPECT_EQ(run.items, std::vector<StreamItem>{StreamItem::token("ok")});
}

TEST_F(OllamaTest, StatusOutside2xxGivesStatusAndBody) {
  serve_chat(FakeReply::json(404, R"({"error":"model 'llama-x' not found"})"));
  auto run = run_chat(*provider(), user_says("q"));
  ASSERT_FALSE(run.result);
  EXPECT_EQ(
      app_error_fmt(run.result.error()),
      "provider 'ollama' returned an error: chat 404 Not Found: {\"error\":\"model 'llama-x' not found\"}");
  EXPECT_TRUE(run.items.empty());
}

TEST_F(OllamaTest, CancelWhileStreaming) {
  FakeReply reply = fake::ndjson_reply({fake::ollama_chat_lines({"one"})[0]});
  reply.steps.push_back(FakeStep{.hold = true});
  serve_chat(reply);
  auto cancel = CancelToken::make();
  // Cancels from inside the item callback, while the reply is still open. Returning true keeps the
  // reader in place, so the call ends through the token and not because its reader left.
  auto run = run_chat(*provider(), user_says("q"), cancel, [&](const StreamItem&) {
    cancel->cancel();
    return true;
  });
  EXPECT_EQ(run.result.error().kind(), ErrorKind::cancelled);
  EXPECT_EQ(run.items, (std::vector<StreamItem>{StreamItem::token("one"), StreamItem::done()}));
}

TEST_F(OllamaTest, EmbedSendsOneRequestAndChecksTheCount) {
  server_.on("POST", "/api/embed", FakeReply::json(200, fake::ollama_embeddings({{1, 2}, {3, 4}})));
  auto vectors = provider()->embed({"a", "b"});
  ASSERT_TRUE(vectors) << app_error_fmt(vectors.error());
  EXPECT_EQ(*vectors, (std::vector<Embedding>{{1, 2}, {3, 4}}));
  EXPECT_EQ(server_.requests().back().body, R"({"model":"nomic-embed-text","input":["a","b"]})");
  // The registered reply still holds two vectors, so three texts trigger the count check.
  EXPECT_EQ(app_error_fmt(provider()->embed({"a", "b", "c"}).error()),
            "provider 'ollama' returned an error: embed: expected 3 vectors, got 2");
  // Registering the same route again replaces its reply. A 200 body of the wrong shape is reported
  // as ErrorKind::http.
  server_.on("POST", "/api/embed", FakeReply::json(200, R"({"embedding":[1]})"));
  EXPECT_EQ(provider()->embed({"a"}).error().kind(), ErrorKind::http);
  server_.on("POST", "/api/embed", FakeReply::text(500, "oom"));
  EXPECT_EQ(app_error_fmt(provider()->embed({"a"}).error()),
            "provider 'ollama' returned an error: embed 500 Internal Server Error: oom");
}

TEST_F(OllamaTest, ListsModelsInServerOrder) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::vector<std::string> names;
    std::optional<ErrorKind> error;
    std::string message;
  };
  // An empty list is a success, but a missing `models` member is an error. The status message
  // leaves out the response body, unlike the chat and embed messages.
  const Case cases[] = {
      {"two models",
       FakeReply::json(200, fake::ollama_tags({"zeta:1b", "alpha"})),
       {"zeta:1b", "alpha"},
       {},
       ""},
      {"no models", FakeReply::json(200, fake::ollama_tags({})), {}, {}, ""},
      {"no models member", FakeReply::json(200, "{}"), {}, ErrorKind::http, ""},
      {"model without a name",
       FakeReply::json(200, R"({"models":[{"model":"x"}]})"),
       {},
       ErrorKind::http,
       ""},
      {"status",
       FakeReply::text(500, "x"),
       {},
       ErrorKind::provider_api,
       "provider 'ollama' returned an error: status 500 Internal Server Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.on("GET", "/api/tags", c.reply);
    auto names = provider()->ollama_list_models();
    if (c.error) {
      ASSERT_FALSE(names);
      EXPECT_EQ(names.error().kind(), *c.error);
      if (!c.message.empty()) {
        EXPECT_EQ(app_error_fmt(names.error()), c.message);
      }
    } else {
      ASSERT_TRUE(names) << app_error_fmt(names.error());
      EXPECT_EQ(*names, c.names);
    }
  }
}

TEST_F(OllamaTest, StoppedServer) {
  // Nothing listens on this port, so both calls fail while connecting and no HTTP status is
  // involved.
  OllamaProvider stopped("http://127.0.0.1:" + std::to_string(unused_loopback_port()), "e", "c",
                         test_client());
  auto names = stopped.ollama_list_models();
  ASSERT_FALSE(names);
  EXPECT_TRUE(names.error().second().starts_with("connect: ")) << names.error().second();
  auto ping = stopped.ping();
  ASSERT_FALSE(ping);
  EXPECT_EQ(ping.error().kind(), ErrorKind::provider_api);
  EXPECT_EQ(ping.error().first(), "ollama");
}

TEST_F(OllamaTest, PingAcceptsAny2xx) {
  // Ping goes by the status alone: an unreadable body with 202 passes, and a proper version body
  // with 503 fails.
  server_.on("GET", "/api/version", FakeReply::json(202, "garbage"));
  EXPECT_TRUE(provider()->ping());
  server_.on("GET", "/api/version", FakeReply::json(503, fake::ollama_version()));
  EXPECT_EQ(app_error_fmt(provider()->ping().error()),
            "provider 'ollama' returned an error: ping status 503 Service Unavailable");
}

}  // namespace
}  // namespace tovik
