// The podcast commands over a hand-built AppState: the request token's life around generate_podcast
// (registered before the checks, gone after a refusal and after the job's final event), cancel of an
// unknown request, and a whole generation through the registry against a loopback model server.
#include "commands/podcast.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fake_event_sink.hpp"
#include "support/fake_hotkey.hpp"
#include "support/fake_podcast_model.hpp"
#include "support/fake_secret_store.hpp"
#include "workspace/file_rows.hpp"
#include "workspace/registry_rows.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

class PodcastCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    docs_ = fs::canonical(temp_.path()) / "docs";
    fs::create_directories(docs_);
    state_.config_dir = temp_.path() / "config";
    fs::create_directories(state_.config_dir);
    Settings settings;
    settings.active_chat_provider = "openai_compat";
    settings.providers.openai_compat.base_url = model_.base_url();
    settings.providers.openai_compat.chat_model = "chat-m";
    state_.settings = std::make_shared<SharedSettings>(settings);
    auto registry = open_workspace_registry(state_.config_dir);
    ASSERT_TRUE(registry) << app_error_fmt(registry.error());
    state_.workspaces = *registry;
    register_podcast_commands(registry_);
  }
  void TearDown() override {
    model_.release();
    jobs_.wait_all();
  }

  Workspace make_workspace() {
    auto ws = create_workspace_record(*state_.workspaces, "Docs",
                                      {WorkspaceSource{SourceKind::folder, docs_.string(), {}}},
                                      RetrievalMode::full_context, "", "", 0);
    EXPECT_TRUE(ws) << app_error_fmt(ws.error());
    auto store = open_index_db(ws->data_dir);
    EXPECT_TRUE(store);
    const std::string path = (docs_ / "a.md").string();
    FileRecord file{path, "h", 1, 1, 1, 1, FileStatus::indexed, {}};
    EXPECT_TRUE(replace_file_chunks(*store, file, {ChunkRow{path, "h", 0, std::nullopt, "Costs fell.", {}}}));
    return *ws;
  }

  CommandReply call(std::string_view name, const Json& arg) {
    const RegisteredCommand* command = registry_.find(name);
    EXPECT_NE(command, nullptr) << name;
    if (!command) return std::unexpected(CommandFailure(AppError::other("not registered")));
    CommandContext ctx{state_, services_};
    return command->handler(ctx, arg);
  }

  static std::string error_text(const CommandReply& reply) {
    if (reply) return "<ok>";
    if (auto* app = std::get_if<AppError>(&reply.error())) return app_error_fmt(*app);
    return "args: " + std::get<ArgError>(reply.error()).message;
  }

  testing_support::TempFolder temp_;
  fs::path docs_;
  FakePodcastModel model_;
  FakeEventSink events_;
  FakeSecretStore secrets_;
  FakeHotkeyGrabber hotkey_;
  TaskGroup jobs_;
  AppState state_;
  AppServices services_{events_, secrets_, hotkey_, jobs_};
  CommandRegistry registry_;
};

TEST_F(PodcastCommandsTest, RefusalsLeaveNoTokenAndNoEvent) {
  const Workspace ws = make_workspace();
  auto unknown = call("generate_podcast", Json{{"workspace_id", "nope"}});
  EXPECT_EQ(error_text(unknown), "workspace not found: nope");

  Settings unconfigured = state_.settings->snapshot();
  unconfigured.providers.openai_compat.base_url = "";
  state_.settings->replace(unconfigured);
  auto no_provider = call("generate_podcast", Json{{"workspace_id", ws.id}});
  ASSERT_FALSE(no_provider.has_value());
  EXPECT_EQ(std::get<AppError>(no_provider.error()).kind(), ErrorKind::provider_not_configured);

  auto no_workspace_key = call("generate_podcast", Json{{"options", nullptr}});
  EXPECT_EQ(error_text(no_workspace_key), "args: missing field `workspace_id`");
  EXPECT_EQ(state_.request_tokens->size(), 0u);
  EXPECT_TRUE(events_.events().empty());

  auto cancel = call("cancel_podcast", Json{{"request_id", "never-issued"}});
  ASSERT_TRUE(cancel.has_value());
  EXPECT_TRUE(cancel->is_null());
}

TEST_F(PodcastCommandsTest, GenerationRunsAsAJobAndReleasesItsToken) {
  const Workspace ws = make_workspace();
  model_.answer_outline({FakePodcastModel::outline_json({{"Hook", "why"}})});
  model_.answer_dialogue({FakePodcastModel::dialogue_json("T", "D", {{"host", "Hi"}}), /*hold=*/true});
  auto started = call("generate_podcast", Json{{"workspace_id", ws.id}, {"options", {{"focus", "x"}}}});
  ASSERT_TRUE(started.has_value()) << error_text(started);
  const std::string request_id = (*started)["request_id"];
  EXPECT_EQ(request_id.size(), 36u);
  model_.wait_for_requests(2);
  EXPECT_TRUE(state_.request_tokens->contains(request_id));
  model_.release();
  jobs_.wait_all();
  EXPECT_FALSE(state_.request_tokens->contains(request_id));
  ASSERT_FALSE(events_.events().empty());
  EXPECT_EQ(events_.events().back().event, "podcast:complete");

  auto listed = call("list_podcasts", Json{{"workspace_id", ws.id}});
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  auto got = call("get_podcast", Json{{"workspace_id", ws.id}, {"id", (*listed)[0]["id"]}});
  ASSERT_TRUE(got.has_value()) << error_text(got);
  EXPECT_EQ((*got)["user_prompt"], "x");
}

}  // namespace
}  // namespace tovik
