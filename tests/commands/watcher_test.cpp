// start_watching, stop_watching and get_watcher_status through the command harness, with the inotify
// watch: status answers, telemetry, the error texts and a real change reported as "watcher:changed".
#include "commands/watcher.hpp"

#include <gtest/gtest.h>

#include "platform/linux/folder_watch_inotify.hpp"
#include "support/document_folder.hpp"
#include "support/harness/command_harness.hpp"
#include "workspace/registry_rows.hpp"

namespace tovik {
namespace {

using testing_support::DocumentFolder;

// Watches a real temporary folder through inotify and drives the watcher commands by workspace id.
// A test first creates a workspace record, then starts watching it, and the running watcher is
// kept in the shared state under that id. Replies and errors are both turned into text by one
// helper, so a single comparison covers either outcome. Changes on disk come back as events
// recorded by the harness.
class WatcherCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h_.use_settings(settings_default());
    h_.state.telemetry = std::make_shared<Telemetry>(h_.state.config_dir / "telemetry.jsonl", true);
    register_watcher_commands(h_.registry);
  }
  // A test may end with a watcher still running. Each is removed before the wait for jobs, while
  // the folder and the watch factory still exist.
  void TearDown() override {
    for (const auto& id : h_.state.watchers->keys()) (void)h_.state.watchers->remove(id);
    h_.jobs.wait_all();
  }
  std::string make_workspace(std::vector<WorkspaceSource> sources) {
    // Full-context retrieval lets the record do without an embedding provider or model, hence the
    // empty names and the dimension 0.
    auto ws = create_workspace_record(*h_.state.workspaces, "Docs", sources, RetrievalMode::full_context, "",
                                      "", 0);
    // ASSERT can't be used in a function that returns a value, so a failure is noted and an empty
    // id returned.
    EXPECT_TRUE(ws.has_value());
    return ws ? ws->id : std::string();
  }
  CommandReply call(std::string_view name, const std::string& id) {
    return h_.call(name, Json{{"workspace_id", id}});
  }
  static std::string text(const CommandReply& reply) {
    return reply ? to_json_text(*reply) : command_error_text(reply);
  }

  DocumentFolder docs_;
  // Must stay declared before h_, which is given its address: members are destroyed in reverse
  // order, so the harness goes first.
  LinuxFolderWatchFactory folder_watch_;
  CommandHarness h_{HarnessPlatform{.folder_watch = &folder_watch_}};
};

TEST_F(WatcherCommandsTest, StartStopAndStatusWithTelemetry) {
  const std::string id = make_workspace({WorkspaceSource{SourceKind::folder, docs_.docs().string(), {}}});
  const std::string watching = R"({"workspace_id":")" + id + R"(","watching":true})";
  const std::string idle = R"({"workspace_id":")" + id + R"(","watching":false})";
  EXPECT_EQ(text(call("get_watcher_status", id)), idle);
  EXPECT_EQ(text(call("start_watching", id)), watching);
  // Starting twice gives the same answer and leaves one watcher under the id, not two.
  EXPECT_EQ(text(call("start_watching", id)), watching);
  EXPECT_EQ(h_.state.watchers->size(), 1u);
  EXPECT_EQ(text(call("get_watcher_status", id)), watching);
  EXPECT_EQ(text(call("stop_watching", id)), idle);
  EXPECT_EQ(text(call("stop_watching", "never-watched")),
            R"({"workspace_id":"never-watched","watching":false})");
  EXPECT_EQ(text(call("get_watcher_status", id)), idle);

  auto recorded = h_.state.telemetry->recent_events(10);
  ASSERT_TRUE(recorded.has_value());
  std::vector<std::string> kinds;
  for (const auto& e : *recorded) kinds.push_back(e.kind);
  // Each start and stop is recorded, even the repeated start and the stop of an id that was never
  // watched. The status calls leave no event.
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"watcher_start", "watcher_start", "watcher_stop", "watcher_stop"}));
  EXPECT_EQ(to_json_text(*(*recorded)[0].data), R"({"workspace_id":")" + id + R"("})");
}

TEST_F(WatcherCommandsTest, Errors) {
  const std::string files_only = make_workspace(
      {WorkspaceSource{SourceKind::files, "", {docs_.path(DocumentFolder::kMarkdown).string()}}});
  const std::string gone_folder =
      make_workspace({WorkspaceSource{SourceKind::folder, docs_.docs().string(), {}}});
  // This start has to succeed while the folder exists, so that the failing restart below has a
  // running watcher to remove.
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
  EXPECT_FALSE(h_.state.watchers->contains(gone_folder));
}

TEST_F(WatcherCommandsTest, ArgumentRecords) {
  // An array fills the record by position, so "w" becomes the workspace_id. Status reports an
  // unknown id as not watched instead of failing.
  EXPECT_EQ(text(h_.call("get_watcher_status", Json::array({"w"}))),
            R"({"workspace_id":"w","watching":false})");
  EXPECT_EQ(text(h_.call("get_watcher_status", Json{{"id", "w"}})), "args: missing field `workspace_id`");
}

// Runs at the real debounce of two seconds.
TEST_F(WatcherCommandsTest, ASavedDocumentIsReportedRelativeToItsFolder) {
  const std::string id = make_workspace({WorkspaceSource{SourceKind::folder, docs_.docs().string(), {}}});
  ASSERT_TRUE(call("start_watching", id).has_value());
  docs_.write("sub/report.PDF", "%PDF-1.4");
  // Written right after the report, yet its name must not appear in the paths. The report is
  // matched despite its upper-case extension, and keeps that spelling.
  docs_.write("notes.tmp", "scratch");
  h_.events.wait_for(1);
  const auto all = h_.events.events();
  EXPECT_EQ(all[0].event, "watcher:changed");
  EXPECT_EQ(to_json_text(all[0].payload), R"({"workspace_id":")" + id + R"(","paths":["sub/report.PDF"]})");
}

}  // namespace
}  // namespace tovik
