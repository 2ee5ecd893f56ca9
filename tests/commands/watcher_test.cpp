// start_watching, stop_watching and get_watcher_status over a hand-built AppState with the inotify watch:
// status answers, telemetry, the error texts and a real change reported as "watcher:changed".
#include "commands/watcher.hpp"

#include <gtest/gtest.h>

#include "platform/linux/folder_watch_inotify.hpp"
#include "support/document_folder.hpp"
#include "support/fake_event_sink.hpp"
#include "support/fake_hotkey.hpp"
#include "support/fake_secret_store.hpp"
#include "workspace/registry_rows.hpp"

namespace tovik {
namespace {

using testing_support::DocumentFolder;

class WatcherCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto config = docs_.root() / "config";
    state_.config_dir = config;
    state_.settings = std::make_shared<SharedSettings>(settings_default());
    auto registry = open_workspace_registry(config);
    ASSERT_TRUE(registry.has_value());
    state_.workspaces = *registry;
    state_.telemetry = std::make_shared<Telemetry>(config / "telemetry.jsonl", true);
    register_watcher_commands(registry_);
  }
  void TearDown() override {
    for (const auto& id : state_.watchers->keys()) (void)state_.watchers->remove(id);
    jobs_.wait_all();
  }
  std::string make_workspace(std::vector<WorkspaceSource> sources) {
    auto ws =
        create_workspace_record(*state_.workspaces, "Docs", sources, RetrievalMode::full_context, "", "", 0);
    EXPECT_TRUE(ws.has_value());
    return ws ? ws->id : std::string();
  }
  CommandReply call(std::string_view name, const std::string& id) {
    CommandContext ctx{state_, services_};
    return registry_.find(name)->handler(ctx, Json{{"workspace_id", id}});
  }
  static std::string text(const CommandReply& reply) {
    if (reply) return to_json_text(*reply);
    if (auto* app = std::get_if<AppError>(&reply.error())) return app_error_fmt(*app);
    return "args: " + std::get<ArgError>(reply.error()).message;
  }

  DocumentFolder docs_;
  AppState state_;
  FakeEventSink events_;
  FakeSecretStore secrets_;
  FakeHotkeyGrabber hotkey_;
  TaskGroup jobs_;
  LinuxFolderWatchFactory folder_watch_;
  AppServices services_{events_, secrets_, hotkey_, jobs_, nullptr, unavailable_opener(), folder_watch_};
  CommandRegistry registry_;
};

TEST_F(WatcherCommandsTest, StartStopAndStatusWithTelemetry) {
  const std::string id = make_workspace({WorkspaceSource{SourceKind::folder, docs_.docs().string(), {}}});
  const std::string watching = R"({"workspace_id":")" + id + R"(","watching":true})";
  const std::string idle = R"({"workspace_id":")" + id + R"(","watching":false})";
  EXPECT_EQ(text(call("get_watcher_status", id)), idle);
  EXPECT_EQ(text(call("start_watching", id)), watching);
  EXPECT_EQ(text(call("start_watching", id)), watching);
  EXPECT_EQ(state_.watchers->size(), 1u);
  EXPECT_EQ(text(call("get_watcher_status", id)), watching);
  EXPECT_EQ(text(call("stop_watching", id)), idle);
  EXPECT_EQ(text(call("stop_watching", "never-watched")),
            R"({"workspace_id":"never-watched","watching":false})");
  EXPECT_EQ(text(call("get_watcher_status", id)), idle);

  auto recorded = state_.telemetry->recent_events(10);
  ASSERT_TRUE(recorded.has_value());
  std::vector<std::string> kinds;
  for (const auto& e : *recorded) kinds.push_back(e.kind);
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"watcher_start", "watcher_start", "watcher_stop", "watcher_stop"}));
  EXPECT_EQ(to_json_text(*(*recorded)[0].data), R"({"workspace_id":")" + id + R"("})");
}

TEST_F(WatcherCommandsTest, Errors) {
  const std::string files_only = make_workspace(
      {WorkspaceSource{SourceKind::files, "", {docs_.path(DocumentFolder::kMarkdown).string()}}});
  const std::string gone_folder =
      make_workspace({WorkspaceSource{SourceKind::folder, docs_.docs().string(), {}}});
  ASSERT_TRUE(call("start_watching", gone_folder).has_value());
  std::filesystem::remove_all(docs_.docs());
  struct Case {
    std::string id;
    std::string want;
  };
  const Case cases[] = {
      {"no-such-id", "workspace not found: no-such-id"},
      {files_only, "invalid path: this workspace has no folder sources to watch"},
      {gone_folder, "invalid path: no valid folder sources to watch — pick at least one folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(text(call("start_watching", c.id)), c.want);
  }
  // The failed restart removed the watcher that was running.
  EXPECT_FALSE(state_.watchers->contains(gone_folder));
}

TEST_F(WatcherCommandsTest, ArgumentRecords) {
  CommandContext ctx{state_, services_};
  const auto* command = registry_.find("get_watcher_status");
  EXPECT_EQ(text(command->handler(ctx, Json::array({"w"}))), R"({"workspace_id":"w","watching":false})");
  EXPECT_EQ(text(command->handler(ctx, Json{{"id", "w"}})), "args: missing field `workspace_id`");
}

// Runs at the real debounce of two seconds.
TEST_F(WatcherCommandsTest, ASavedDocumentIsReportedRelativeToItsFolder) {
  const std::string id = make_workspace({WorkspaceSource{SourceKind::folder, docs_.docs().string(), {}}});
  ASSERT_TRUE(call("start_watching", id).has_value());
  docs_.write("sub/report.PDF", "%PDF-1.4");
  docs_.write("notes.tmp", "scratch");
  events_.wait_for(1);
  const auto all = events_.events();
  EXPECT_EQ(all[0].event, "watcher:changed");
  EXPECT_EQ(to_json_text(all[0].payload), R"({"workspace_id":")" + id + R"(","paths":["sub/report.PDF"]})");
}

}  // namespace
}  // namespace tovik
