// index_workspace and cancel_indexing over a hand-built AppState: a workspace over real documents,
// embeddings from a loopback Ollama-style server, the one-job-per-workspace rule and cancellation.
#include "commands/indexing.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "settings/file.hpp"
#include "support/document_folder.hpp"
#include "support/fake_embed_server.hpp"
#include "support/fake_event_sink.hpp"
#include "support/fake_hotkey.hpp"
#include "support/fake_secret_store.hpp"
#include "workspace/registry_rows.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing_support::DocumentFolder;

class IndexingCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = docs_.root() / "config";
    Settings settings = settings_default();
    settings.providers.ollama.base_url = server_.url();
    settings.providers.ollama.embed_model = "model-now-in-settings";
    state_.config_dir = config_;
    state_.settings = std::make_shared<SharedSettings>(settings);
    auto registry = open_workspace_registry(config_);
    ASSERT_TRUE(registry.has_value());
    state_.workspaces = *registry;
    state_.telemetry = std::make_shared<Telemetry>(config_ / "telemetry.jsonl", true);
    register_indexing_commands(registry_);
    auto ws = create_workspace_record(*state_.workspaces, "Docs",
                                      {WorkspaceSource{SourceKind::folder, docs_.docs().string(), {}}},
                                      RetrievalMode::embeddings, "ollama", "model-of-the-workspace", 8);
    ASSERT_TRUE(ws.has_value());
    id_ = ws->id;
  }

  CommandReply call(std::string_view name, const Json& arg) {
    CommandContext ctx{state_, services_};
    return registry_.find(name)->handler(ctx, arg);
  }
  static std::string error_text(const CommandReply& reply) {
    if (reply) return "<ok>";
    if (auto* app = std::get_if<AppError>(&reply.error())) return app_error_fmt(*app);
    return "args: " + std::get<ArgError>(reply.error()).message;
  }
  std::size_t count(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& e : events_.events()) n += e.event == name;
    return n;
  }

  DocumentFolder docs_;
  FakeEmbedServer server_{8};
  fs::path config_;
  AppState state_;
  FakeEventSink events_;
  FakeSecretStore secrets_;
  FakeHotkeyGrabber hotkey_;
  TaskGroup jobs_;
  AppServices services_{events_, secrets_, hotkey_, jobs_};
  CommandRegistry registry_;
  std::string id_;
};

TEST_F(IndexingCommandsTest, IndexesAnswersTheCountsAndSendsCompleteOnce) {
  auto reply = call("index_workspace", Json{{"id", id_}});
  ASSERT_TRUE(reply.has_value()) << error_text(reply);
  EXPECT_EQ(to_json_text(*reply), R"({"total":5,"indexed":4,"skipped":0,"errors":1})");
  const auto all = events_.events();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().event, "indexing:complete");
  EXPECT_EQ(to_json_text(all.back().payload),
            R"({"workspace_id":")" + id_ + R"(","stats":{"total":5,"indexed":4,"skipped":0,"errors":1}})");
  EXPECT_EQ(count("indexing:progress"), 11u);
  EXPECT_FALSE(state_.job_tokens->contains(id_));

  auto again = call("index_workspace", Json::array({id_}));  // the positional form
  ASSERT_TRUE(again.has_value()) << error_text(again);
  EXPECT_EQ(to_json_text(*again), R"({"total":5,"indexed":0,"skipped":4,"errors":1})");
  auto forced = call("index_workspace", Json{{"id", id_}, {"force_reindex", true}});
  ASSERT_TRUE(forced.has_value());
  EXPECT_EQ(to_json_text(*forced), R"({"total":5,"indexed":4,"skipped":0,"errors":1})");
}

// The settings may name another model than the one the workspace's vectors came from; the workspace's wins.
TEST_F(IndexingCommandsTest, EmbedsWithTheModelRecordedOnTheWorkspace) {
  ASSERT_TRUE(call("index_workspace", Json{{"id", id_}}).has_value());
  const auto requests = server_.requests();
  ASSERT_FALSE(requests.empty());
  for (const auto& r : requests) EXPECT_EQ(r.model, "model-of-the-workspace");
}

TEST_F(IndexingCommandsTest, CancelMidRunAnswersCancelledAndEndsWithACancelledComplete) {
  server_.hold_request(1);
  CommandReply reply;
  std::thread running([&] { reply = call("index_workspace", Json{{"id", id_}}); });
  server_.wait_for_requests(1);
  EXPECT_TRUE(state_.job_tokens->contains(id_));
  auto cancelled = call("cancel_indexing", Json{{"id", id_}});
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_TRUE(cancelled->is_null());
  server_.release();
  running.join();
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(to_json_text(app_error_to_json(std::get<AppError>(reply.error()))),
            R"({"kind":"cancelled","message":"operation cancelled"})");
  // The run had sent progress, so its end is sent too, carrying the error.
  ASSERT_EQ(count("indexing:complete"), 1u);
  const auto all = events_.events();
  EXPECT_EQ(all.back().event, "indexing:complete");
  EXPECT_EQ(all.back().payload["error"]["kind"], "cancelled");
  EXPECT_FALSE(all.back().payload.contains("triggered_by"));
  EXPECT_FALSE(state_.job_tokens->contains(id_));
}

TEST_F(IndexingCommandsTest, ASecondRunCancelsTheFirstAndStaysRegisteredUntilItEnds) {
  server_.hold_request(1);
  CommandReply first;
  std::thread running([&] { first = call("index_workspace", Json{{"id", id_}}); });
  server_.wait_for_requests(1);
  const auto first_token = state_.job_tokens->get(id_);
  CommandReply second;
  std::thread next([&] { second = call("index_workspace", Json{{"id", id_}, {"force_reindex", true}}); });
  // The first run's token is cancelled as soon as the second one registers.
  while (!(*first_token)->is_cancelled()) std::this_thread::yield();
  server_.release();
  running.join();
  next.join();
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(std::get<AppError>(first.error()).kind(), ErrorKind::cancelled);
  ASSERT_TRUE(second.has_value()) << error_text(second);
  EXPECT_EQ((*second)["indexed"], 4);
  EXPECT_EQ(count("indexing:complete"), 2u);  // the first one's, cancelled, and the second one's
  EXPECT_FALSE(state_.job_tokens->contains(id_));
}

TEST_F(IndexingCommandsTest, FailuresBeforeThePassLeaveNoRegistrationAndNoEvent) {
  auto other = create_workspace_record(*state_.workspaces, "No embeddings",
                                       {WorkspaceSource{SourceKind::folder, docs_.docs().string(), {}}},
                                       RetrievalMode::embeddings, "anthropic", "", 8);
  ASSERT_TRUE(other.has_value());
  struct Case {
    std::string id;
    ErrorKind kind;
  };
  const Case cases[] = {{"no-such-workspace", ErrorKind::workspace_not_found},
                        {other->id, ErrorKind::provider_not_configured}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto reply = call("index_workspace", Json{{"id", c.id}});
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(std::get<AppError>(reply.error()).kind(), c.kind);
    EXPECT_FALSE(state_.job_tokens->contains(c.id));
  }
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(IndexingCommandsTest, ArgumentRecords) {
  struct Case {
    const char* command;
    Json arg;
    std::string want;  // "<ok>" or the error text
  };
  const Case cases[] = {
      {"index_workspace", Json{{"workspace_id", "x"}}, "args: missing field `id`"},
      {"index_workspace", Json{{"id", 3}}, "args: invalid type: integer `3`, expected a string at `id`"},
      {"cancel_indexing", Json{{"id", "unknown"}}, "<ok>"},
      {"cancel_indexing", Json::array({"unknown"}), "<ok>"},
      {"cancel_indexing", Json::object(), "args: missing field `id`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_json_text(c.arg));
    auto reply = call(c.command, c.arg);
    const std::string got = error_text(reply);
    if (c.want.starts_with("args: invalid type")) {
      EXPECT_TRUE(got.starts_with("args: invalid type")) << got;
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
}

}  // namespace
}  // namespace tovik
