// Automatic re-indexing over real documents: the inotify watch sees an appended Markdown file, the batch
// becomes "watcher:changed" and a run that indexes just that file; a change during a run is run again
// afterwards; a registered manual job is never displaced.
#include "watcher/auto_reindex.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "indexer/index_job.hpp"
#include "platform/linux/folder_watch_inotify.hpp"
#include "support/document_folder.hpp"
#include "support/fake_embed_server.hpp"
#include "support/fake_event_sink.hpp"
#include "support/fake_secret_store.hpp"
#include "watcher/watch_events.hpp"
#include "workspace/registry_rows.hpp"

namespace tovik {
namespace {

using testing_support::DocumentFolder;

class AutoReindexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = settings_default();
    settings_.providers.ollama.base_url = server_.url();
    settings_.watcher.auto_reindex = true;
    auto registry = open_workspace_registry(docs_.root() / "config");
    ASSERT_TRUE(registry.has_value());
    workspaces_ = *registry;
    telemetry_ = std::make_shared<Telemetry>(docs_.root() / "config" / "telemetry.jsonl", true);
    auto ws = create_workspace_record(*workspaces_, "Docs",
                                      {WorkspaceSource{SourceKind::folder, docs_.docs().string(), {}}},
                                      RetrievalMode::embeddings, "ollama", "nomic-embed-text", 8);
    ASSERT_TRUE(ws.has_value());
    id_ = ws->id;
    context_ = std::make_shared<const WatchContext>(WatchContext{
        workspaces_, job_tokens_, [this] { return settings_; }, telemetry_, events_, secrets_, jobs_,
        folder_watch_, DebounceTiming{std::chrono::milliseconds(150), std::chrono::milliseconds(50)}});
  }
  void TearDown() override {
    remove_watcher(watchers_, id_);
    jobs_.wait_all();
  }

  Result<IndexStats> index_manually() {
    IndexJobServices services{*workspaces_, *job_tokens_, [this] { return settings_; }, secrets_, events_};
    return run_index_job(services, id_, false);
  }
  std::vector<Json> completions() const {
    std::vector<Json> out;
    for (const auto& e : events_.events())
      if (e.event == "indexing:complete") out.push_back(e.payload);
    return out;
  }
  // Blocks until `n` events named `name` have been sent.
  void wait_for(std::string_view name, std::size_t n) {
    for (std::size_t seen = events_.events().size();; ++seen) {
      events_.wait_for(seen);
      std::size_t count = 0;
      for (const auto& e : events_.events()) count += e.event == name;
      if (count >= n) return;
    }
  }

  DocumentFolder docs_;
  FakeEmbedServer server_{8};
  Settings settings_;
  std::shared_ptr<WorkspaceManager> workspaces_;
  std::shared_ptr<ConcurrentMap<CancelTokenPtr>> job_tokens_ =
      std::make_shared<ConcurrentMap<CancelTokenPtr>>();
  std::shared_ptr<Telemetry> telemetry_;
  FakeEventSink events_;
  FakeSecretStore secrets_;
  TaskGroup jobs_;
  LinuxFolderWatchFactory folder_watch_;
  WatcherMap watchers_;
  std::shared_ptr<const WatchContext> context_;
  std::string id_;
};

TEST_F(AutoReindexTest, AnAppendedMarkdownFileIsReportedAndIndexedAlone) {
  ASSERT_TRUE(index_manually().has_value());
  ASSERT_TRUE(start_watcher(watchers_, id_, {docs_.docs().string()}, context_).has_value());
  docs_.append(DocumentFolder::kMarkdown, "\nThe lighthouse keeper's log, appended.\n");

  wait_for("indexing:complete", 2);
  jobs_.wait_all();
  const auto all = events_.events();
  auto changed = std::find_if(all.begin(), all.end(), [](auto& e) { return e.event == "watcher:changed"; });
  ASSERT_NE(changed, all.end());
  EXPECT_EQ(to_json_text(changed->payload), R"({"workspace_id":")" + id_ + R"(","paths":["notes.md"]})");
  const auto done = completions();
  ASSERT_EQ(done.size(), 2u);
  // The broken PDF is tried again on every run; everything else unchanged is skipped.
  EXPECT_EQ(to_json_text(done[1]),
            R"({"workspace_id":")" + id_ +
                R"(","stats":{"total":5,"indexed":1,"skipped":3,"errors":1},"triggered_by":"watcher"})");
  auto recorded = telemetry_->recent_events(10);
  ASSERT_TRUE(recorded.has_value());
  ASSERT_FALSE(recorded->empty());
  EXPECT_EQ(recorded->back().kind, "auto_reindex_complete");
  EXPECT_EQ(to_json_text(*recorded->back().data),
            R"({"workspace_id":")" + id_ + R"(","indexed":1,"skipped":3,"errors":1})");
  EXPECT_FALSE(job_tokens_->contains(id_));
}

// Without the second run the change made while the first one was embedding would wait for some later
// batch or a manual run.
TEST_F(AutoReindexTest, AChangeDuringAnAutomaticRunIsIndexedByOneMoreRun) {
  server_.hold_request(1);
  Status first;
  std::thread running([&] { first = auto_reindex(*context_, id_); });
  server_.wait_for_requests(1);  // the files were collected and hashed; the run is embedding
  docs_.append(DocumentFolder::kMarkdown, "\nA change while the run is busy.\n");
  ASSERT_TRUE(auto_reindex(*context_, id_).has_value());  // the batch of that change
  ASSERT_TRUE(auto_reindex(*context_, id_).has_value());  // and another: still one more run only
  server_.release();
  running.join();
  ASSERT_TRUE(first.has_value());

  const auto done = completions();
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0]["stats"]["indexed"], 4);
  EXPECT_EQ(done[1]["stats"]["indexed"], 1);  // the changed Markdown file
  EXPECT_EQ(done[1]["triggered_by"], "watcher");
  EXPECT_FALSE(job_tokens_->contains(id_));
}

// A run the window has seen progress of ends with the terminal event a manual run sends, also when it
// is cancelled (by the user, or by a manual run or an extraction taking the workspace over), so the
// workspace's card does not stay "running".
TEST_F(AutoReindexTest, ACancelledAutomaticRunStillSendsItsTerminalEvent) {
  server_.hold_request(1);
  Status run;
  std::thread running([&] { run = auto_reindex(*context_, id_); });
  server_.wait_for_requests(1);
  cancel_index_job(*job_tokens_, id_);
  server_.release();
  running.join();
  ASSERT_TRUE(run.has_value());
  const auto done = completions();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["triggered_by"], "watcher");
  EXPECT_EQ(to_json_text(done[0]["error"]), R"({"kind":"cancelled","message":"operation cancelled"})");
  EXPECT_EQ(done[0]["stats"]["total"], 5);
  EXPECT_EQ(done[0]["stats"]["indexed"], 0);  // the file being embedded is not stored; the next is not begun
  // The end comes after every progress event of the run.
  const auto all = events_.events();
  EXPECT_EQ(all.back().event, "indexing:complete");
  auto recorded = telemetry_->recent_events(10);
  ASSERT_TRUE(recorded.has_value());
  for (const auto& e : *recorded) EXPECT_NE(e.kind, "auto_reindex_complete");
  EXPECT_FALSE(job_tokens_->contains(id_));
}

TEST_F(AutoReindexTest, ARegisteredJobIsNeverDisplacedAndTheRunDoesNothing) {
  const CancelTokenPtr manual = CancelToken::make();
  job_tokens_->insert(id_, manual);
  ASSERT_TRUE(auto_reindex(*context_, id_).has_value());
  EXPECT_TRUE(events_.events().empty());
  EXPECT_EQ(job_tokens_->get(id_), manual);
  EXPECT_FALSE(manual->is_cancelled());
}

TEST_F(AutoReindexTest, EarlyEndsLeaveNoRegistration) {
  struct Case {
    const char* name;
    std::string provider;
    bool ok;
  };
  const Case cases[] = {{"provider without embeddings", "anthropic", true}, {"unknown workspace", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = "no-such-workspace";
    if (!c.provider.empty()) {
      auto ws = create_workspace_record(*workspaces_, "Other",
                                        {WorkspaceSource{SourceKind::folder, docs_.docs().string(), {}}},
                                        RetrievalMode::embeddings, c.provider, "", 8);
      ASSERT_TRUE(ws.has_value());
      id = ws->id;
    }
    Status done = auto_reindex(*context_, id);
    EXPECT_EQ(done.has_value(), c.ok);
    EXPECT_FALSE(job_tokens_->contains(id));
  }
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(AutoReindexTest, StartingWatchersNeedsAnExistingFolder) {
  auto none = start_watcher(watchers_, id_, {(docs_.root() / "gone").string()}, context_);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(app_error_fmt(none.error()),
            "invalid path: no valid folder sources to watch — pick at least one folder");
  EXPECT_FALSE(watchers_.contains(id_));

  ASSERT_TRUE(
      start_watcher(watchers_, id_, {(docs_.root() / "gone").string(), docs_.docs().string()}, context_)
          .has_value());
  const auto first = watchers_.get(id_);
  ASSERT_TRUE(start_watcher(watchers_, id_, {docs_.docs().string()}, context_).has_value());
  EXPECT_EQ(watchers_.size(), 1u);
  EXPECT_NE(watchers_.get(id_), first);
  EXPECT_EQ((*watchers_.get(id_))->roots(), std::vector<std::filesystem::path>{docs_.docs()});
}

}  // namespace
}  // namespace tovik
