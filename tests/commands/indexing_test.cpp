// index_workspace and cancel_indexing through the command harness: a workspace over real documents,
// embeddings from a loopback Ollama-style server, the one-job-per-workspace rule and cancellation.
#include "commands/indexing.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "settings/file.hpp"
#include "support/document_folder.hpp"
#include "support/fake_embed_server.hpp"
#include "support/harness/command_harness.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing_support::DocumentFolder;

// Fixture with a workspace whose recorded model differs from the one in the settings, so a test
// can tell which of the two an embedding request used. The workspace's dimension, 8, matches the
// vectors the embedding server is set up with.
class IndexingCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings settings = settings_default();
    settings.providers.ollama.base_url = server_.url();
    settings.providers.ollama.embed_model = "model-now-in-settings";
    h_.use_settings(settings);
    h_.state.telemetry = std::make_shared<Telemetry>(h_.state.config_dir / "telemetry.jsonl", true);
    register_indexing_commands(h_.registry);
    // The workspace lists the document folder as its source, and the id it gets here is the key
    // under which its running job is looked up in job_tokens.
    id_ = h_.add_workspace({RetrievalMode::embeddings, "ollama", "model-of-the-workspace", 8, "Docs"},
                           docs_.docs())
              .id;
    ASSERT_FALSE(id_.empty());
  }

  CommandReply call(std::string_view name, const Json& arg) { return h_.call(name, arg); }
  // Each comparison adds 0 or 1. The events are not cleared between calls, so in a test with
  // several runs the count covers all of them so far.
  std::size_t count(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& e : h_.events.events()) n += e.event == name;
    return n;
  }

  DocumentFolder docs_;
  // Declared before the harness, so it is destroyed after it and still listens while the harness
  // shuts down.
  FakeEmbedServer server_{8};
  CommandHarness h_;
  std::string id_;
};

TEST_F(IndexingCommandsTest, IndexesAnswersTheCountsAndSendsCompleteOnce) {
  auto reply = call("index_workspace", Json{{"id", id_}});
  ASSERT_TRUE(reply.has_value()) << command_error_text(reply);
  // Five files were found: four are indexed and one fails, so the counts add up to the total.
  EXPECT_EQ(to_json_text(*reply), R"({"total":5,"indexed":4,"skipped":0,"errors":1})");
  const auto all = h_.events.events();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().event, "indexing:complete");
  EXPECT_EQ(to_json_text(all.back().payload),
            R"({"workspace_id":")" + id_ + R"(","stats":{"total":5,"indexed":4,"skipped":0,"errors":1}})");
  // Two progress events for each of the five files and one more: 2 * 5 + 1 = 11. This has to be
  // checked before the later runs add their own.
  EXPECT_EQ(count("indexing:progress"), 11u);
  EXPECT_FALSE(h_.state.job_tokens->contains(id_));

  auto again = call("index_workspace", Json::array({id_}));  // the positional form
  ASSERT_TRUE(again.has_value()) << command_error_text(again);
  // The file that failed is not counted as skipped. It is tried again and fails again: 0 + 4 + 1 =
  // 5.
  EXPECT_EQ(to_json_text(*again), R"({"total":5,"indexed":0,"skipped":4,"errors":1})");
  auto forced = call("index_workspace", Json{{"id", id_}, {"force_reindex", true}});
  ASSERT_TRUE(forced.has_value());
  EXPECT_EQ(to_json_text(*forced), R"({"total":5,"indexed":4,"skipped":0,"errors":1})");
}

// The settings may name another model than the one the workspace's vectors came from; the workspace's wins.
TEST_F(IndexingCommandsTest, EmbedsWithTheModelRecordedOnTheWorkspace) {
  ASSERT_TRUE(call("index_workspace", Json{{"id", id_}}).has_value());
  const auto requests = server_.requests();
  // Without this check the loop below would pass on an empty list and prove nothing.
  ASSERT_FALSE(requests.empty());
  for (const auto& r : requests) EXPECT_EQ(r.model, "model-of-the-workspace");
}

TEST_F(IndexingCommandsTest, CancelMidRunAnswersCancelledAndEndsWithACancelledComplete) {
  // The hold is set before the run starts, otherwise the first request could be answered before
  // the cancel arrives.
  server_.hold_request(1);
  CommandReply reply;
  // index_workspace answers only when its run has ended, so it needs a thread of its own. The
  // reply is written there and may be read only after the join.
  std::thread running([&] { reply = call("index_workspace", Json{{"id", id_}}); });
  // Once the request has arrived, the run is registered and sits in its embedding call, which
  // makes the cancel below hit a live job.
  server_.wait_for_requests(1);
  EXPECT_TRUE(h_.state.job_tokens->contains(id_));
  auto cancelled = call("cancel_indexing", Json{{"id", id_}});
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_TRUE(cancelled->is_null());
  // Released only after the cancel was answered, so the run cannot get through its embedding with
  // a token that is still live.
  server_.release();
  running.join();
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(to_json_text(app_error_to_json(std::get<AppError>(reply.error()))),
            R"({"kind":"cancelled","message":"operation cancelled"})");
  // The run had sent progress, so its end is sent too, carrying the error.
  ASSERT_EQ(count("indexing:complete"), 1u);
  const auto all = h_.events.events();
  EXPECT_EQ(all.back().event, "indexing:complete");
  EXPECT_EQ(all.back().payload["error"]["kind"], "cancelled");
  // This field marks runs started by the watcher; a run asked for by command goes without it.
  EXPECT_FALSE(all.back().payload.contains("triggered_by"));
  EXPECT_FALSE(h_.state.job_tokens->contains(id_));
}

TEST_F(IndexingCommandsTest, ASecondRunCancelsTheFirstAndStaysRegisteredUntilItEnds) {
  server_.hold_request(1);
  CommandReply first;
  std::thread running([&] { first = call("index_workspace", Json{{"id", id_}}); });
  server_.wait_for_requests(1);
  // Fetched before the second run starts, because that run puts its own token under the same id
  // and the first one could no longer be looked up.
  const auto first_token = h_.state.job_tokens->get(id_);
  CommandReply second;
  std::thread next([&] { second = call("index_workspace", Json{{"id", id_}, {"force_reindex", true}}); });
  // The first run's token is cancelled as soon as the second one registers.
  while (!(*first_token)->is_cancelled()) std::this_thread::yield();
  // By now the first token is cancelled, so letting the held request go cannot turn the first run
  // into a success.
  server_.release();
  running.join();
  next.join();
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(std::get<AppError>(first.error()).kind(), ErrorKind::cancelled);
  ASSERT_TRUE(second.has_value()) << command_error_text(second);
  // The second run is forced, so all four readable files count as indexed whatever the first run
  // had stored before it was stopped.
  EXPECT_EQ((*second)["indexed"], 4);
  EXPECT_EQ(count("indexing:complete"), 2u);  // the first one's, cancelled, and the second one's
  EXPECT_FALSE(h_.state.job_tokens->contains(id_));
}

TEST_F(IndexingCommandsTest, FailuresBeforeThePassLeaveNoRegistrationAndNoEvent) {
  // Its provider and empty model give no usable embedding setup, so the run fails although the
  // workspace itself exists.
  const Workspace other =
      h_.add_workspace({RetrievalMode::embeddings, "anthropic", "", 8, "No embeddings"}, docs_.docs());
  ASSERT_FALSE(other.id.empty());
  struct Case {
    std::string id;
    ErrorKind kind;
  };
  const Case cases[] = {{"no-such-workspace", ErrorKind::workspace_not_found},
                        {other.id, ErrorKind::provider_not_configured}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto reply = call("index_workspace", Json{{"id", c.id}});
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(std::get<AppError>(reply.error()).kind(), c.kind);
    EXPECT_FALSE(h_.state.job_tokens->contains(c.id));
  }
  // One check after the loop covers both cases, since the sink keeps what either of them would
  // have sent.
  EXPECT_TRUE(h_.events.events().empty());
}

TEST_F(IndexingCommandsTest, ArgumentRecords) {
  struct Case {
    const char* command;
    Json arg;
    std::string want;  // "<ok>" or the error text
  };
  // Cancelling an id with no running job succeeds, in the named and in the positional form, while
  // a missing id or one of the wrong type is refused.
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
    const std::string got = command_error_text(reply);
    // For a wrong type only the start of the message is compared, which leaves the rest of its
    // wording free. Other texts must match in full.
    if (c.want.starts_with("args: invalid type")) {
      EXPECT_TRUE(got.starts_with("args: invalid type")) << got;
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
}

}  // namespace
}  // namespace tovik
