// The podcast commands over a hand-built AppState: the request token's life around generate_podcast
// (registered before the checks, gone after a refusal and after the job's final event), cancel of an
// unknown request, and a whole generation through the registry against a loopback model server.
#include "commands/podcast.hpp"

#include <gtest/gtest.h>

#include "support/fake_podcast_model.hpp"
#include "support/harness/command_harness.hpp"

namespace tovik {
namespace {

// Drives the podcast commands through a registry whose settings point at a loopback model server,
// so a generation is a real background job that talks HTTP, emits events and stores its result. A
// test queues model replies, calls commands by name, then reads the token table and the event list
// in the harness state. The job runs beside the test, so the jobs must be joined before its final
// effects are read.
class PodcastCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.use_settings(CommandHarness::openai_compat_settings(model_.base_url()));
    register_podcast_commands(app_.registry);
  }
  // The order matters: a job stuck on a held reply would keep the join waiting. A test that stops
  // at a failed ASSERT skips its own release, and this one covers it.
  void TearDown() override {
    model_.release();
    app_.jobs.wait_all();
  }

  Workspace make_workspace() {
    return app_.seeded_workspace({}, {{"a.md", 0, std::nullopt, "Costs fell.", {}}});
  }

  CommandReply call(std::string_view name, const Json& arg) { return app_.call(name, arg); }

  FakePodcastModel model_;
  CommandHarness app_;  // after the model server: jobs are joined before it goes
};

TEST_F(PodcastCommandsTest, RefusalsLeaveNoTokenAndNoEvent) {
  const Workspace ws = make_workspace();
  auto unknown = call("generate_podcast", Json{{"workspace_id", "nope"}});
  EXPECT_EQ(command_error_text(unknown), "workspace not found: nope");

  // The workspace is valid here, so the refusal comes from the emptied server address.
  Settings unconfigured = app_.state.settings->snapshot();
  unconfigured.providers.openai_compat.base_url = "";
  app_.state.settings->replace(unconfigured);
  auto no_provider = call("generate_podcast", Json{{"workspace_id", ws.id}});
  ASSERT_FALSE(no_provider.has_value());
  EXPECT_EQ(std::get<AppError>(no_provider.error()).kind(), ErrorKind::provider_not_configured);

  auto no_workspace_key = call("generate_podcast", Json{{"options", nullptr}});
  EXPECT_EQ(command_error_text(no_workspace_key), "args: missing field `workspace_id`");
  // Read after three refusals at different checks, so a token left behind by one of them would
  // show up here.
  EXPECT_EQ(app_.state.request_tokens->size(), 0u);
  EXPECT_TRUE(app_.events.events().empty());

  // Cancelling an id that was not issued succeeds with null, so a late cancel needs no special
  // handling by the caller.
  auto cancel = call("cancel_podcast", Json{{"request_id", "never-issued"}});
  ASSERT_TRUE(cancel.has_value());
  EXPECT_TRUE(cancel->is_null());
}

TEST_F(PodcastCommandsTest, GenerationRunsAsAJobAndReleasesItsToken) {
  const Workspace ws = make_workspace();
  // One outline section leads to one dialogue request, two model requests in total. Holding the
  // second reply freezes the job near its end.
  model_.answer_outline({FakePodcastModel::outline_json({{"Hook", "why"}})});
  model_.answer_dialogue({FakePodcastModel::dialogue_json("T", "D", {{"host", "Hi"}}), /*hold=*/true});
  auto started = call("generate_podcast", Json{{"workspace_id", ws.id}, {"options", {{"focus", "x"}}}});
  ASSERT_TRUE(started.has_value()) << command_error_text(started);
  const std::string request_id = (*started)["request_id"];
  EXPECT_EQ(request_id.size(), 36u);
  // Once the second request has arrived and its reply is held, the job cannot have finished, so
  // the token check below does not race with it.
  model_.wait_for_requests(2);
  EXPECT_TRUE(app_.state.request_tokens->contains(request_id));
  model_.release();
  app_.jobs.wait_all();
  EXPECT_FALSE(app_.state.request_tokens->contains(request_id));
  ASSERT_FALSE(app_.events.events().empty());
  EXPECT_EQ(app_.events.events().back().event, "podcast:complete");

  auto listed = call("list_podcasts", Json{{"workspace_id", ws.id}});
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  auto got = call("get_podcast", Json{{"workspace_id", ws.id}, {"id", (*listed)[0]["id"]}});
  ASSERT_TRUE(got.has_value()) << command_error_text(got);
  // The `focus` option comes back as the stored podcast's `user_prompt`.
  EXPECT_EQ((*got)["user_prompt"], "x");
}

}  // namespace
}  // namespace tovik
