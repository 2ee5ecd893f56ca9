// The Gemini client against a loopback server speaking streamGenerateContent (SSE), batchEmbedContents and
// the model list; the key travels percent-encoded in the query and never shows in an error.
#include "llm/gemini.hpp"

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

// Checks the requests the client sends, how it turns streamed events into tokens, and that the key
// stays out of error texts. The fixture owns the server, serve_chat() registers the streaming
// reply before the call, and provider() builds a new client each time, by default with kKey. Chat
// runs through run_chat, while embed and ping are called directly. Registering a path again
// replaces its reply, which lets one test walk through several answers.
constexpr std::string_view kKey = "g k&y=1+/";
// The key contains characters that would change the meaning of a query: the space becomes %20, &
// becomes %26, = becomes %3D, + becomes %2B and / becomes %2F. An unencoded & would end the key
// after "g k".
constexpr std::string_view kEncodedKey = "g%20k%26y%3D1%2B%2F";

HttpClient test_client() {
  return HttpClient(HttpLimits{.connect = 30s, .idle = 30s, .total = 30s});
}

class GeminiTest : public ::testing::Test {
 protected:
  // The base URL ends in a slash and both model names already start with "models/". The registered
  // paths contain neither a double slash nor a second "models/", so the client has to tidy both.
  std::unique_ptr<GeminiProvider> provider(std::string key = std::string(kKey)) {
    return std::make_unique<GeminiProvider>(server_.url() + "/v1beta/", "models/emb-1", "models/gem-1",
                                            std::move(key), test_client());
  }
  void serve_chat(FakeReply reply) {
    server_.on("POST", "/v1beta/models/gem-1:streamGenerateContent", std::move(reply));
  }

  FakeHttpServer server_;
};

TEST_F(GeminiTest, SendsTheDocumentedRequestWithTheKeyEncoded) {
  serve_chat(fake::sse_reply(fake::gemini_chat_events({"Hi", " there"})));
  // Both system messages move to system_instruction, joined as "A\n\nB", and the role "assistant"
  // is sent as "model".
  auto run = run_chat(*provider(), {{"system", "A"}, {"user", "q"}, {"assistant", "r"}, {"system", "B"}});
  ASSERT_TRUE(run.result) << app_error_fmt(run.result.error());
  EXPECT_EQ(run.items, tokens_then_done({"Hi", " there"}));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The target includes the raw query, so the encoding of the key and the order of the parameters
  // are both checked.
  EXPECT_EQ(requests[0].target,
            "/v1beta/models/gem-1:streamGenerateContent?alt=sse&key=" + std::string(kEncodedKey));
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].body,
            R"({"contents":[{"role":"user","parts":[{"text":"q"}]},{"role":"model","parts":[{"text":"r"}]}],)"
            R"("system_instruction":{"role":"system","parts":[{"text":"A\n\nB"}]}})");
}

TEST_F(GeminiTest, LeavesOutAnEmptySystemInstruction) {
  serve_chat(fake::sse_reply({}));
  // An empty system text leaves the whole field out, and since there are no other messages,
  // contents is an empty array.
  auto run = run_chat(*provider(), {{"system", ""}});
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.items, tokens_then_done({}));  // a reply without events still ends with Done
  EXPECT_EQ(server_.requests().back().body, R"({"contents":[]})");
}

TEST_F(GeminiTest, JoinsAllPartsOfAllCandidatesIntoOnePiece) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> tokens;
  };
  // The texts of one event are joined in order, first by part and then by candidate, so a, b, c
  // and d arrive as the single token "abcd". A missing text or one that is not a string adds
  // nothing, and an event that yields no text sends no token.
  const Case cases[] = {
      {"two candidates of two parts",
       R"(data: {"candidates":[{"content":{"parts":[{"text":"a"},{"text":"b"}]}},{"content":{"parts":[{"text":"c"},{"text":"d"}]}}]})"
       "\n\n",
       {"abcd"}},
      {"part without text",
       R"(data: {"candidates":[{"content":{"parts":[{"inline":1},{"text":5}]}}]})"
       "\n\n",
       {}},
      {"usage only",
       R"(data: {"usageMetadata":{}})"
       "\n\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve_chat(fake::sse_reply({c.body}));
    auto run = run_chat(*provider(), user_says("q"));
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.items, tokens_then_done(c.tokens));
  }
}

TEST_F(GeminiTest, ErrorObjectInsideTheStreamEndsTheCall) {
  // The error arrives inside a reply that started successfully, so the HTTP status cannot reveal
  // it; the client has to look for an error object in the events.
  serve_chat(fake::sse_reply(
      {fake::gemini_chat_events({"x"})[0],
       R"(data: {"error":{"code":503,"message":"The model is overloaded.","status":"UNAVAILABLE"}})"
       "\n\n"}));
  auto run = run_chat(*provider(), user_says("q"));
  ASSERT_FALSE(run.result);
  EXPECT_EQ(app_error_fmt(run.result.error()),
            "provider 'gemini' returned an error: The model is overloaded.");
  // The earlier token is kept and no Done is sent after the failure.
  EXPECT_EQ(run.items, std::vector<StreamItem>{StreamItem::token("x")});
}

TEST_F(GeminiTest, NoErrorTextCarriesTheKey) {
  // A refused connection, a silent server and an unusable URL: the key stays out of every message.
  GeminiProvider refused("http://127.0.0.1:" + std::to_string(unused_loopback_port()), "e", "c",
                         std::string(kKey), test_client());
  // The port is above the maximum of 65535, so this URL is unusable.
  GeminiProvider bad_url("http://127.0.0.1:99999999", "e", "c", std::string(kKey), test_client());
  FakeReply silent = fake::sse_reply({});
  // The reply sends no events and then stays open, so the client's idle limit of 200ms ends the
  // call long before the total of 5s.
  silent.steps.push_back(FakeStep{.hold = true});
  serve_chat(silent);
  GeminiProvider idle(server_.url() + "/v1beta", "e", "gem-1", std::string(kKey),
                      HttpClient(HttpLimits{.connect = 5s, .idle = 200ms, .total = 5s}));
  std::vector<AppError> errors;
  // Two providers with three calls each give six errors, and the silent server adds a seventh, so
  // ping, embed and chat are all covered.
  for (GeminiProvider* p : {&refused, &bad_url}) {
    errors.push_back(p->ping().error());
    errors.push_back(p->embed({"t"}).error());
    errors.push_back(run_chat(*p, user_says("q")).result.error());
  }
  errors.push_back(run_chat(idle, user_says("q")).result.error());
  for (const AppError& e : errors) {
    const std::string text = app_error_fmt(e);
    SCOPED_TRACE(text);
    EXPECT_EQ(e.kind(), ErrorKind::provider_api);
    // The key could leak as given or percent-encoded, so both forms are searched for, and "key="
    // catches a query string that was copied in part.
    EXPECT_EQ(text.find("k&y"), std::string::npos);
    EXPECT_EQ(text.find(kEncodedKey), std::string::npos);
    EXPECT_EQ(text.find("key="), std::string::npos);
  }
}

TEST_F(GeminiTest, EmbedSendsOneBatchAndChecksTheCount) {
  server_.on("POST", "/v1beta/models/emb-1:batchEmbedContents",
             FakeReply::json(200, fake::gemini_embeddings({{1}, {2}, {3}})));
  // Three texts travel in one request, each entry repeating the model name, and the vectors come
  // back in the order of the texts.
  auto vectors = provider()->embed({"a", "b", "c"});
  ASSERT_TRUE(vectors) << app_error_fmt(vectors.error());
  EXPECT_EQ(*vectors, (std::vector<Embedding>{{1}, {2}, {3}}));
  const auto requests = server_.requests();
  EXPECT_EQ(requests.back().query(), "key=" + std::string(kEncodedKey));
  EXPECT_EQ(requests.back().body,
            R"({"requests":[{"model":"models/emb-1","content":{"parts":[{"text":"a"}]}},)"
            R"({"model":"models/emb-1","content":{"parts":[{"text":"b"}]}},)"
            R"({"model":"models/emb-1","content":{"parts":[{"text":"c"}]}}]})");

  // Two vectors for three texts must be an error, because the caller could no longer tell which
  // text each vector belongs to.
  server_.on("POST", "/v1beta/models/emb-1:batchEmbedContents",
             FakeReply::json(200, fake::gemini_embeddings({{1}, {2}})));
  EXPECT_EQ(app_error_fmt(provider()->embed({"a", "b", "c"}).error()),
            "provider 'gemini' returned an error: embed: expected 3 vectors, got 2");

  // A successful status with a body that cannot be parsed is reported as kind http.
  server_.on("POST", "/v1beta/models/emb-1:batchEmbedContents", FakeReply::text(200, "not json"));
  EXPECT_EQ(provider()->embed({"a"}).error().kind(), ErrorKind::http);

  server_.on("POST", "/v1beta/models/emb-1:batchEmbedContents", FakeReply::text(403, "denied"));
  EXPECT_EQ(app_error_fmt(provider()->embed({"a"}).error()),
            "provider 'gemini' returned an error: embed 403 Forbidden: denied");
}

TEST_F(GeminiTest, EmptyInputsAndEmptyKey) {
  const std::size_t before = server_.requests().size();
  // An empty input is answered before the key is checked, so it succeeds with an empty list even
  // without a key. One text with the same empty key fails.
  auto none = provider("")->embed({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(provider("")->embed({"a"}).error(), AppError::missing_api_key("gemini"));
  EXPECT_EQ(provider("")->ping().error(), AppError::missing_api_key("gemini"));
  EXPECT_EQ(run_chat(*provider(""), user_says("q")).result.error(), AppError::missing_api_key("gemini"));
  EXPECT_EQ(server_.requests().size(), before);
}

TEST_F(GeminiTest, PingListsModelsWithTheKeyInTheQuery) {
  // An empty object is enough for the ping to succeed; no model has to be listed.
  server_.on("GET", "/v1beta/models", FakeReply::json(200, "{}"));
  ASSERT_TRUE(provider()->ping());
  EXPECT_EQ(server_.requests().back().target, "/v1beta/models?key=" + std::string(kEncodedKey));
  server_.on("GET", "/v1beta/models", FakeReply::json(400, "{}"));
  EXPECT_EQ(app_error_fmt(provider()->ping().error()),
            "provider 'gemini' returned an error: ping status 400 Bad Request");
}

}  // namespace
}  // namespace tovik
