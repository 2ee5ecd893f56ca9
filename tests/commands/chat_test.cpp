// The chat commands end to end over a hand-built AppState: a real registry and index database in a
// temporary folder, the OpenAI-style provider client against a loopback server, and the events as the
// front end would receive them.
#include "commands/chat.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/fs.hpp"
#include "core/uuid.hpp"
#include "platform/save_grants.hpp"
#include "rag/prompts.hpp"
#include "settings/keyring_store.hpp"
#include "support/echo_provider_server.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_providers.hpp"
#include "support/harness/command_harness.hpp"
#include "workspace/file_rows.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Each test drives the commands through the harness's registry while server_ plays the provider.
// SetUp scripts one embedding reply and one chat stream, and a test that needs another answer sets
// the route again with server_.on. `ask` replies with a request id while the answer is still
// produced by a job, so a test joins app_.jobs before it reads the final events, the recorded
// requests or the token table. Events and requests pile up for the whole test; nothing here clears
// them between two asks.
class ChatCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(app_.docs() / "a.md") << "a";
    Settings settings = CommandHarness::openai_compat_settings(server_.url() + "/v1");
    // Differs from the "embed-recorded" that make_workspace stores on the workspace, so the model
    // named in an embedding request shows which of the two was used.
    settings.providers.openai_compat.embed_model = "embed-chosen-today";
    app_.use_settings(settings);
    register_chat_commands(app_.registry);
    // The question's vector equals the one seeded for the "apples" chunks and is orthogonal to {0,
    // 1}. That fixes the ranking, and its length matches the embedding_dim of 2 in make_workspace.
    server_.on("POST", "/v1/embeddings", FakeReply::json(200, fake::openai_embeddings({{1, 0}})));
    // Two pieces rather than one, so the tests can see that each piece becomes its own chat:token
    // and that the order is kept.
    server_.on("POST", "/v1/chat/completions", fake::sse_reply(fake::openai_chat_events({"Hel", "lo"})));
  }
  void TearDown() override {
    // Must come before the join: a job still reading a held reply could otherwise keep wait_all
    // from returning.
    server_.release_holds();
    app_.jobs.wait_all();
  }

  Workspace make_workspace(RetrievalMode mode, const std::vector<SeedChunk>& chunks) {
    // Only an embeddings workspace records a provider, a model and a dimension. In full_context
    // mode they stay empty and 0, which goes with chunks seeded without vectors.
    const bool embeds = mode == RetrievalMode::embeddings;
    return app_.seeded_workspace({.mode = mode,
                                  .embedding_provider = embeds ? "openai_compat" : "",
                                  .embedding_model = embeds ? "embed-recorded" : "",
                                  .embedding_dim = embeds ? 2u : 0u},
                                 chunks);
  }

  CommandReply call(std::string_view name, const Json& arg) { return app_.call(name, arg); }

  // Asks and waits for the answer job to end.
  std::string ask_and_wait(const Json& args) {
    auto reply = call("ask", args);
    // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. A refused
    // ask therefore carries on to the join and yields an empty id.
    EXPECT_TRUE(reply) << command_error_text(reply);
    app_.jobs.wait_all();
    return reply ? (*reply)["request_id"].get<std::string>() : std::string();
  }

  // Names in the order received, for the whole test so far, so that one comparison checks the
  // sequence and the absence of extra events.
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& e : app_.events.events()) names.push_back(e.event);
    return names;
  }

  std::vector<RecordedRequest> requests_to(std::string_view path) const { return server_.requests_to(path); }

  static Json body_of(const RecordedRequest& request) { return Json::parse(request.body); }

  FakeHttpServer server_;
  CommandHarness app_;  // after the server: jobs are joined before it goes
};

TEST_F(ChatCommandsTest, AskSendsCitationsThenTokensInOrderThenDone) {
  const Workspace ws = make_workspace(
      RetrievalMode::embeddings,
      {{"a.md", 0, std::nullopt, " apples are red ", {1, 0}}, {"sub/b.pdf", 0, 3, "bananas", {0, 1}}});
  // The spaces around the question tell its two uses apart: the embedding request gets it trimmed,
  // the chat message keeps it exactly as typed.
  const std::string id =
      ask_and_wait(Json{{"workspace_id", ws.id},
                        {"question", "  apples?  "},
                        {"history", Json::array({{{"role", "user"}, {"content", "hi"}}})}});
  // The length pins the hyphenated form of the id: 32 hexadecimal digits and 4 hyphens make 36.
  EXPECT_TRUE(is_uuid(id) && id.size() == 36u);

  const auto events = app_.events.events();
  ASSERT_EQ(event_names(),
            (std::vector<std::string>{"chat:citations", "chat:token", "chat:token", "chat:done"}));
  const Json& citations = events[0].payload;
  EXPECT_EQ(citations["request_id"], id);
  ASSERT_EQ(citations["citations"].size(), 2u);
  // The chunk was seeded under the relative name a.md. The citation carries that name joined to
  // the workspace's folder, with the bare name beside it in file_name.
  const std::string a_path = (app_.docs() / "a.md").string();
  // Comparing the serialized text leaves no room for an extra field. The chunk id is given out at
  // seeding and unknown here, so it is copied from the payload and its value is not checked. The
  // snippet keeps the spaces stored around the chunk's text.
  EXPECT_EQ(citations["citations"][0].dump(), Json({{"n", 1},
                                                    {"chunk_id", citations["citations"][0]["chunk_id"]},
                                                    {"file_path", a_path},
                                                    {"file_name", "a.md"},
                                                    {"page", nullptr},
                                                    {"snippet", " apples are red "}})
                                                  .dump());
  EXPECT_EQ(citations["citations"][1]["page"], 3);
  EXPECT_EQ(events[1].payload.dump(), Json({{"request_id", id}, {"token", "Hel"}}).dump());
  EXPECT_EQ(events[2].payload["token"], "lo");
  EXPECT_EQ(events[3].payload.dump(), Json({{"request_id", id}}).dump());
  EXPECT_EQ(app_.state.request_tokens->size(), 0u) << "the finished answer removes its token";

  // The question is embedded trimmed, with the model recorded on the workspace.
  const auto embeds = requests_to("/v1/embeddings");
  ASSERT_EQ(embeds.size(), 1u);
  EXPECT_EQ(body_of(embeds[0])["model"], "embed-recorded");
  EXPECT_EQ(body_of(embeds[0])["input"], Json::array({"apples?"}));

  const auto chats = requests_to("/v1/chat/completions");
  ASSERT_EQ(chats.size(), 1u);
  const Json messages = body_of(chats[0])["messages"];
  // Two system prompts, one context message, one history turn and the question make 5. The history
  // sits between the context and the question, so the new question is the last thing the model
  // reads.
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0]["content"], std::string(base_system_prompt()));
  EXPECT_EQ(messages[1]["content"], std::string(research_system_prompt()));
  // Unlike the snippet in the citation, the chunk's text is trimmed here. The header uses the path
  // relative to the folder, and the page appears only for a chunk that has one. The numbers [1]
  // and [2] are the `n` of the citations sent to the front end.
  EXPECT_EQ(messages[2]["content"],
            "Context:\n\n[1] a.md\napples are red\n\n[2] sub/b.pdf (page 3)\nbananas\n\n");
  EXPECT_EQ(messages[3], Json({{"role", "user"}, {"content", "hi"}}));
  EXPECT_EQ(messages[4], Json({{"role", "user"}, {"content", "  apples?  "}}));
}

TEST_F(ChatCommandsTest, CancelMidStreamEndsWithDoneThenCancelledError) {
  const Workspace ws =
      make_workspace(RetrievalMode::embeddings, {{"a.md", 0, std::nullopt, "apples", {1, 0}}});
  // The first token arrives, then the server falls silent until the test ends.
  FakeReply held = fake::sse_reply({fake::openai_chat_event("first")});
  // The text of the held step would show up as a second chat:token if it got through, which the
  // event list below rules out.
  held.steps.push_back(FakeStep{.bytes = fake::openai_chat_event("never"), .hold = true});
  server_.on("POST", "/v1/chat/completions", held);

  auto reply = call("ask", Json{{"workspace_id", ws.id}, {"question", "apples"}});
  ASSERT_TRUE(reply) << command_error_text(reply);
  const std::string id = (*reply)["request_id"];
  // Waiting for two events puts the cancel inside the stream: retrieval is over and the provider
  // has nothing more to send. Without the wait the cancel could arrive before any token, and the
  // expected sequence would depend on timing.
  app_.events.wait_for(2);  // citations and the first token
  auto cancelled = call("cancel_ask", Json{{"request_id", id}});
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, Json(nullptr));
  // The server still holds its reply at this point, since the release comes only in TearDown. The
  // join returns because the cancel ends the job, not because the stream does.
  app_.jobs.wait_all();

  const auto events = app_.events.events();
  // A cancelled answer closes with both events: chat:done first, then chat:error, whose kind
  // "cancelled" lets a receiver tell it from a provider failure.
  ASSERT_EQ(event_names(),
            (std::vector<std::string>{"chat:citations", "chat:token", "chat:done", "chat:error"}));
  EXPECT_EQ(events[1].payload["token"], "first");
  EXPECT_EQ(events[3].payload.dump(),
            Json({{"request_id", id}, {"error", "operation cancelled"}, {"kind", "cancelled"}}).dump());
  EXPECT_EQ(app_.state.request_tokens->size(), 0u);

  // Cancelling again, or an id never seen, answers null and sends nothing.
  for (const std::string& again : {id, uuid_v4()}) {
    auto late = call("cancel_ask", Json{{"request_id", again}});
    ASSERT_TRUE(late);
    EXPECT_EQ(*late, Json(nullptr));
  }
  EXPECT_EQ(app_.events.events().size(), 4u);
}

// A failure found before the answer job starts is reported by the reply of `ask` itself. The
// caller has no request id yet to match an event with, so the event list has to stay empty.
TEST_F(ChatCommandsTest, EarlyFailuresSendNoEventAndLeaveNoToken) {
  const Workspace ws =
      make_workspace(RetrievalMode::embeddings, {{"a.md", 0, std::nullopt, "apples", {1, 0}}});
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string workspace_id;
    ErrorKind kind;
  };
  // Works on a copy of the current settings and puts it back whole. The parameter is `auto` so
  // that each case can pass its own small lambda.
  const auto set_settings = [this](auto change) {
    Settings s = app_.state.settings->snapshot();
    change(s);
    app_.state.settings->replace(s);
  };
  const Case cases[] = {
      {"unknown workspace", [] {}, "no-such-workspace", ErrorKind::workspace_not_found},
      {"chat provider without a key",
       [&] { set_settings([](Settings& s) { s.active_chat_provider = "openai"; }); }, ws.id,
       ErrorKind::missing_api_key},
      {"embedding provider not configured",
       [&] { set_settings([](Settings& s) { s.providers.openai_compat.base_url.clear(); }); }, ws.id,
       ErrorKind::provider_not_configured},
      {"index database cannot be opened",
       [&] {
         // A plain file now stands where the data folder was, so no database can be opened beneath
         // it. The loop restores settings only, not this folder, so a case placed after this one
         // would meet the same broken workspace.
         fs::remove_all(ws.data_dir);
         std::ofstream(ws.data_dir) << "not a folder";
       },
       ws.id, ErrorKind::io},
  };
  const Settings original = app_.state.settings->snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same settings. Otherwise the provider chosen by the second case
    // would still be active in the third, which expects provider_not_configured and not
    // missing_api_key.
    app_.state.settings->replace(original);
    c.arrange();
    auto reply = call("ask", Json{{"workspace_id", c.workspace_id}, {"question", "apples"}});
    ASSERT_FALSE(reply);
    // The error is either an ArgError or an AppError. A null pointer here means the arguments were
    // refused, so the assertion also guards the dereference that follows.
    const AppError* error = std::get_if<AppError>(&reply.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind(), c.kind) << app_error_fmt(*error);
    app_.jobs.wait_all();
    EXPECT_TRUE(app_.events.events().empty());
    EXPECT_EQ(app_.state.request_tokens->size(), 0u) << "an early failure removes the token it registered";
  }
  EXPECT_TRUE(requests_to("/v1/chat/completions").empty());
}

TEST_F(ChatCommandsTest, FullContextCitesEveryChunkInPathOrderWithinItsCap) {
  // Stored out of path order; no vectors, no embedding call.
  const Workspace ws = make_workspace(RetrievalMode::full_context, {{"b.md", 0, std::nullopt, "b zero", {}},
                                                                    {"b.md", 1, std::nullopt, "b one", {}},
                                                                    {"a.md", 0, 2, "a zero", {}}});
  struct Case {
    // The cap counts whole blocks, header included, and a total equal to the cap still fits. With
    // 43 the first two blocks pass, as 26 + 17 = 43; with 42 the second is dropped whole and not
    // cut. The first block is kept even when it is too long by itself, as the cap of 1 against 26
    // characters shows.
    std::uint64_t cap;
    std::vector<std::string> want_snippets;
  };
  // Blocks: "[1] a.md (page 2)\na zero\n\n" = 26, "[2] b.md\nb zero\n\n" = 17, "[3] b.md\nb one\n\n" = 16.
  const Case cases[] = {
      {400000, {"a zero", "b zero", "b one"}},
      {43, {"a zero", "b zero"}},
      {42, {"a zero"}},
      {1, {"a zero"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap);
    Settings s = app_.state.settings->snapshot();
    s.rag.full_context_max_chars = c.cap;
    app_.state.settings->replace(s);
    const std::string id = ask_and_wait(Json{{"workspace_id", ws.id}, {"question", "everything"}});
    const auto events = app_.events.events();
    ASSERT_FALSE(events.empty());
    // Earlier rounds of the loop left their events in the list, so the search runs from the back
    // to find this ask's citations. The reference points into the local copy `events`, which lives
    // until the end of the round; the fallback keeps it valid when no citations event is found.
    const Json& last_citations = [&]() -> const Json& {
      for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->event == "chat:citations") return it->payload;
      return events.front().payload;
    }();
    EXPECT_EQ(last_citations["request_id"], id);
    std::vector<std::string> snippets;
    std::uint64_t n = 0;
    for (const Json& citation : last_citations["citations"]) {
      // Numbers start again at 1 for each ask and have no gaps, also when the cap leaves chunks
      // out.
      EXPECT_EQ(citation["n"], ++n);
      snippets.push_back(citation["snippet"]);
    }
    EXPECT_EQ(snippets, c.want_snippets);
  }
  EXPECT_TRUE(requests_to("/v1/embeddings").empty());
}

// Two separate ways to end up without context: a question that is only white space, in a workspace
// that does have chunks, and a real question in a workspace that has none. Either way the chat
// request is still made.
TEST_F(ChatCommandsTest, BlankQuestionOrEmptyWorkspaceAsksWithoutContext) {
  const Workspace with_chunks =
      make_workspace(RetrievalMode::embeddings, {{"a.md", 0, std::nullopt, "apples", {1, 0}}});
  const Workspace empty = make_workspace(RetrievalMode::full_context, {});
  struct Case {
    const char* name;
    std::string workspace_id;
    std::string question;
  };
  const Case cases[] = {{"blank question", with_chunks.id, " \n\t "}, {"no chunks", empty.id, "anything"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both lists keep growing through the loop, so the checks look only at what this ask added to
    // them.
    const std::size_t before = server_.requests().size();
    const std::size_t events_before = app_.events.events().size();
    ask_and_wait(Json{{"workspace_id", c.workspace_id}, {"question", c.question}});
    const auto events = app_.events.events();
    ASSERT_GT(events.size(), events_before);
    EXPECT_EQ(events[events_before].event, "chat:citations");
    EXPECT_EQ(events[events_before].payload["citations"], Json::array());
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), before + 1) << "only the chat request, no embedding call";
    const Json messages = body_of(requests.back())["messages"];
    // The context message is filled with a fixed sentence and not left out, so the messages after
    // it keep their places.
    EXPECT_EQ(messages[2]["content"], "No relevant context was retrieved from the user's documents.");
    EXPECT_EQ(messages.back()["content"], c.question);
  }
}

// Which events appear depends on where the failure happens. A chat request that fails does so
// after retrieval, so the citations are already out; a failing embedding call stops the job before
// there is anything to cite.
TEST_F(ChatCommandsTest, FailingStreamReportsTheErrorWithItsKindAfterCitations) {
  const Workspace ws =
      make_workspace(RetrievalMode::embeddings, {{"a.md", 0, std::nullopt, "apples", {1, 0}}});
  server_.on("POST", "/v1/chat/completions", FakeReply::json(500, R"({"error":{"message":"boom"}})"));
  const std::string id = ask_and_wait(Json{{"workspace_id", ws.id}, {"question", "apples"}});
  const auto events = app_.events.events();
  ASSERT_EQ(event_names(), (std::vector<std::string>{"chat:citations", "chat:error"}));
  EXPECT_EQ(events[1].payload["request_id"], id);
  EXPECT_EQ(events[1].payload["kind"], "provider_api");
  EXPECT_TRUE(events[1].payload.contains("error"));

  // A failing embedding call fails retrieval: only the error event, no citations.
  server_.on("POST", "/v1/embeddings", FakeReply::json(401, R"({"error":{"message":"bad key"}})"));
  const std::string second = ask_and_wait(Json{{"workspace_id", ws.id}, {"question", "apples"}});
  const auto after = app_.events.events();
  // Two events from the first ask and one from the second. The chat route still answers 500, but
  // the second ask never gets that far: it would have sent chat:citations first, making four.
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[2].event, "chat:error");
  EXPECT_EQ(after[2].payload["request_id"], second);
  EXPECT_EQ(after[2].payload["kind"], "provider_api");
  EXPECT_EQ(app_.state.request_tokens->size(), 0u);
}

// A model (or a gateway before it) that repeats the key in its answer, split over many small tokens and
// in hexadecimal: no chat:token ever carries it, and the rest of the answer arrives whole and in order.
TEST_F(ChatCommandsTest, KeyEchoedInTheAnswerNeverReachesAToken) {
  // Takes the place of server_ for this test, as the settings below point to it. It is a local and
  // gone before TearDown runs, which works because ask_and_wait joins the job while it still
  // exists.
  EchoProviderServer echo;
  echo.set_answer_echo(true);
  app_.use_settings(CommandHarness::openai_compat_settings(echo.url() + "/v1"));
  const std::string key = "sk-echo-0123456789abcdef";
  // Has to precede the ask: the server can only echo a key that came with the request, and the
  // answer can only be redacted for a key the application knows.
  ASSERT_TRUE(store_api_key(app_.secrets, "openai_compat", key).has_value());
  // full_context needs no embedding call, so the echo server has only the chat request to answer.
  const Workspace ws = make_workspace(RetrievalMode::full_context, {{"a.md", 0, std::nullopt, "apples", {}}});

  const std::string id = ask_and_wait(Json{{"workspace_id", ws.id}, {"question", "what did I send?"}});
  std::string answer;
  std::size_t tokens = 0;
  std::vector<std::string> names;
  for (const auto& e : app_.events.events()) {
    names.push_back(e.event);
    if (e.event != "chat:token") continue;
    EXPECT_EQ(e.payload["request_id"], id);
    // The tokens are joined because a key spread over several of them would not be visible in any
    // single payload.
    answer += e.payload["token"].get<std::string>();
    ++tokens;
  }
  EXPECT_EQ(names.back(), "chat:done");
  // More than one token shows that the answer was not held back to its end and then sent as one
  // piece.
  EXPECT_GT(tokens, 1u) << "the answer still streams";
  // Equality covers both sides: a leftover fragment of a key would break it, and so would a lost
  // or reordered piece of the ordinary text around the three replacements.
  EXPECT_EQ(answer, "You sent <redacted>, in hex <redacted> and <redacted>. That is all.");
  // The pieces the server sent, joined, are the echo itself: the test would catch a key let through.
  std::string sent;
  for (const std::string& piece : answer_echo_pieces(key)) sent += piece;
  EXPECT_NE(sent.find(key), std::string::npos);
}

// The workspace "w" does not exist, so an ArgError and not workspace_not_found shows that the
// record is checked before any lookup. `history` may be absent, as other tests leave it out, but
// an explicit null is refused, and so is a turn without its content.
TEST_F(ChatCommandsTest, ArgumentRecordsAreCheckedBeforeAnything) {
  struct Case {
    const char* command;
    Json args;
  };
  const Case cases[] = {
      {"ask", Json{{"question", "q"}}},
      {"ask", Json{{"workspace_id", "w"}}},
      {"ask", Json{{"workspace_id", "w"}, {"question", "q"}, {"history", nullptr}}},
      {"ask", Json{{"workspace_id", "w"}, {"question", "q"}, {"history", Json::array({{{"role", "user"}}})}}},
      {"ask", Json{{"workspace_id", "w"}, {"question", 3}}},
      {"cancel_ask", Json::object()},
      {"summarize_chunk", Json{{"workspace_id", "w"}}},
      {"summarize_chunk", nullptr},
      {"chat_export_write", Json{{"path", "/tmp/x.md"}}},
      {"chat_export_write", Json{{"path", "/tmp/x.md"}, {"text", Json::array({1})}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto reply = call(c.command, c.args);
    ASSERT_FALSE(reply);
    EXPECT_TRUE(std::holds_alternative<ArgError>(reply.error()));
  }
  EXPECT_EQ(app_.state.request_tokens->size(), 0u);
  EXPECT_TRUE(app_.events.events().empty());
}

TEST_F(ChatCommandsTest, SummarizeChunkAnswersWithTheTrimmedReply) {
  const Workspace ws = make_workspace(
      RetrievalMode::embeddings,
      {{"a.md", 0, std::nullopt, "  Apples grow.\n", {1, 0}}, {"a.md", 1, std::nullopt, " \n\t ", {0, 1}}});
  // Seeding does not hand back the chunk ids, so they are read straight from the workspace's index
  // database.
  auto store = open_index_db(ws.data_dir);
  ASSERT_TRUE(store);
  auto chunks = list_all_chunks(*store);
  ASSERT_TRUE(chunks);
  // Relies on the chunks being listed in the order of their index: [0] is the text about apples,
  // [1] the one with only white space.
  const std::string text_id = (*chunks)[0].id, blank_id = (*chunks)[1].id;
  // Joined, the pieces read "  A preview.\n", with white space at both ends, so the expected "A
  // preview." shows that the whole reply is trimmed and not just one piece.
  server_.on("POST", "/v1/chat/completions",
             fake::sse_reply(fake::openai_chat_events({"  A preview", ".\n"})));

  auto reply = call("summarize_chunk", Json{{"workspace_id", ws.id}, {"chunk_id", text_id}});
  ASSERT_TRUE(reply) << command_error_text(reply);
  EXPECT_EQ(reply->dump(), R"({"summary":"A preview."})");
  const auto chats = requests_to("/v1/chat/completions");
  ASSERT_EQ(chats.size(), 1u);
  const Json messages = body_of(chats[0])["messages"];
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], Json({{"role", "system"}, {"content", std::string(summary_system_prompt())}}));
  // The chunk's text is trimmed on its way into the prompt as well: "  Apples grow.\n" is stored,
  // "Apples grow." is sent.
  EXPECT_EQ(messages[1],
            Json({{"role", "user"}, {"content", "CHUNK:\nApples grow.\n\nWrite the preview now."}}));

  // Nothing remains of this chunk after trimming, so the reply is an empty summary and a success,
  // not an error. The request count below stays at the 1 left by the first call.
  auto blank = call("summarize_chunk", Json{{"workspace_id", ws.id}, {"chunk_id", blank_id}});
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->dump(), R"({"summary":""})");
  EXPECT_EQ(requests_to("/v1/chat/completions").size(), 1u) << "no request for a blank chunk";
  EXPECT_TRUE(app_.events.events().empty()) << "summaries send no event";
  EXPECT_EQ(app_.state.request_tokens->size(), 0u);
}

TEST_F(ChatCommandsTest, SummarizeChunkFailures) {
  const Workspace ws =
      make_workspace(RetrievalMode::embeddings, {{"a.md", 0, std::nullopt, "Apples grow.", {1, 0}}});
  auto store = open_index_db(ws.data_dir);
  ASSERT_TRUE(store);
  const std::string id = (*list_all_chunks(*store))[0].id;
  struct Case {
    const char* name;
    std::string workspace_id;
    std::string chunk_id;
    FakeReply chat_reply;
    ErrorKind kind;
    // Empty means the text is not compared, only the kind; the provider case uses this.
    std::string message;
  };
  // Each case has one thing wrong. The first two pair the unknown id with a valid other one and a
  // working chat reply, so the error can come only from the lookup being tested.
  const Case cases[] = {
      {"unknown workspace", "nope", id, fake::sse_reply(fake::openai_chat_events({"x"})),
       ErrorKind::workspace_not_found, "workspace not found: nope"},
      {"unknown chunk", ws.id, "nope", fake::sse_reply(fake::openai_chat_events({"x"})), ErrorKind::other,
       "chunk not found"},
      {"provider failure is returned unchanged", ws.id, id,
       FakeReply::json(500, R"({"error":{"message":"down"}})"), ErrorKind::provider_api, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.on("POST", "/v1/chat/completions", c.chat_reply);
    auto reply = call("summarize_chunk", Json{{"workspace_id", c.workspace_id}, {"chunk_id", c.chunk_id}});
    ASSERT_FALSE(reply);
    const AppError* error = std::get_if<AppError>(&reply.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind(), c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(app_error_fmt(*error), c.message);
    }
  }
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

// The transcript is written only to the file the user picked in the save dialog, once per pick; nothing
// is written when the dialog was cancelled (no grant).
TEST(ChatExportWriteTest, WritesOnlyWhereTheSaveDialogPointedOncePerPick) {
  CommandHarness app;
  register_chat_commands(app.registry);
  const fs::path target = app.root() / "out" / "tovik-Docs.md";
  const Json args{{"path", target.string()}, {"text", "# Veldaquist chat\n\u00e9t\u00e9\n"}};
  auto refused = app.call("chat_export_write", args);
  EXPECT_EQ(command_error_text(refused), "invalid path: " + target.string());
  EXPECT_FALSE(fs::exists(target));

  // Stands for the user's pick in the dialog. The write below uses the grant up, which is why the
  // same call right after it is refused with the message seen before the grant.
  save_dialog_grants().grant(target.string());
  auto written = app.call("chat_export_write", args);
  ASSERT_TRUE(written) << command_error_text(written);
  EXPECT_EQ(*read_file_bytes(target), "# Veldaquist chat\n\xc3\xa9t\xc3\xa9\n");
  EXPECT_EQ(command_error_text(app.call("chat_export_write", args)), "invalid path: " + target.string());
  // A blank path gets a message of its own and not the "invalid path" of a missing grant.
  EXPECT_EQ(command_error_text(app.call("chat_export_write", Json{{"path", " "}, {"text", ""}})),
            "export path is empty");
}

}  // namespace
}  // namespace tovik
