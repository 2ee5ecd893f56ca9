// An indexing run killed with SIGKILL part-way (a crash, a power cut, kill -9) loses nothing: the next run
// leaves an index equal to a clean rebuild of the same folder, row for row and in the full-text index.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "indexer/pipeline.hpp"
#include "indexer/pipeline_fixture.hpp"
#include "workspace/stats.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 60;

// Everything indexing stored, in a fixed order and without the random chunk ids: the file rows, the chunk
// rows with their vectors, the full-text row of each chunk (joined by id) and the row counts.
std::vector<std::string> index_contents(const IndexStore& store) {
  auto rows = store.with_connection([](SqliteConnection& db) -> Result<std::vector<std::string>> {
    std::vector<std::string> out;
    const char* const queries[] = {
        "SELECT path || '|' || hash || '|' || size || '|' || mtime || '|' || chunk_count || '|' || status || "
        "'|' || IFNULL(error, '') FROM files ORDER BY path",
        "SELECT file_path || '|' || file_hash || '|' || chunk_index || '|' || IFNULL(page, '') || '|' || "
        "text "
        "|| '|' || hex(vector) FROM chunks ORDER BY file_path, chunk_index",
        "SELECT c.file_path || '|' || c.chunk_index || '|' || f.text FROM chunks c JOIN chunks_fts f ON f.id "
        "= "
        "c.id ORDER BY c.file_path, c.chunk_index",
        "SELECT 'rows ' || (SELECT COUNT(*) FROM files) || ' ' || (SELECT COUNT(*) FROM chunks) || ' ' || "
        "(SELECT COUNT(*) FROM chunks_fts)",
    };
    for (const char* sql : queries) {
      auto stmt = db.prepare(sql);
      if (!stmt) return fail(std::move(stmt).error());
      for (;;) {
        auto row = stmt->step();
        if (!row) return fail(std::move(row).error());
        if (!*row) break;
        out.push_back(stmt->column_text(0));
      }
    }
    // The full-text index's own structure agrees with its rows.
    if (auto checked = db.exec("INSERT INTO chunks_fts(chunks_fts) VALUES('integrity-check')"); !checked)
      return fail(std::move(checked).error());
    return out;
  });
  EXPECT_TRUE(rows.has_value()) << app_error_fmt(rows.error());
  return rows ? *rows : std::vector<std::string>{};
}

class PipelineKillTest : public testing_support::PipelineFixture {
 protected:
  void SetUp() override {
    PipelineFixture::SetUp();
    // Small text files of a chunk or two each: one embedding request per file, in folder order.
    for (int i = 0; i < kFiles; ++i) {
      std::ofstream(docs_.docs() / ("note_" + std::to_string(100 + i) + ".txt"))
          << "Note " << i << " about the harbour crane, the tide table and berth " << i * 7 << ".\n";
    }
  }

  Result<IndexStats> run(const IndexStore& store, bool force) {
    return run_pipeline(PipelineInput{events_, workspace_.id, workspace_, store, embedder_, rag_,
                                      CancelToken::make(), force});
  }
};

TEST_F(PipelineKillTest, TheRunAfterKilledOnesLeavesTheIndexOfACleanRebuild) {
  const fs::path data = docs_.root() / "data";
  store_.reset();  // no connection is carried across fork
  // A run of its own, in a child process that is killed; true when it was killed (not done first).
  const auto killed_run = [&](const std::function<void()>& wait) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      auto store = open_index_db(data);
      if (!store) _exit(2);
      (void)run(*store, false);
      _exit(0);
    }
    EXPECT_GT(child, 0);
    if (child <= 0) return false;
    wait();
    kill(child, SIGKILL);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return WIFSIGNALED(status);
  };
  // First right after a commit: the embedding request of a file a sixth of the way in is held longer
  // than a write batch may stay open through a wait, so every file stored before that request is
  // committed while it waits, and the run is killed in the next file's request. Then wherever the clock
  // finds the next runs (between statements, inside a commit), each resuming the last.
  constexpr std::size_t kHeldRequest = kFiles / 6;
  server_.hold_request(kHeldRequest);
  EXPECT_TRUE(killed_run([&] {
    server_.wait_for_requests(kHeldRequest);
    std::this_thread::sleep_for(IndexWriteBatch::kMaxWaitOpen + std::chrono::milliseconds(100));
    server_.release();
    server_.wait_for_requests(kHeldRequest + 1);
  }));
  for (const int ms : {5, 20, 40}) {
    killed_run([ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
  }

  auto resumed = open_index_db(data);
  ASSERT_TRUE(resumed.has_value()) << app_error_fmt(resumed.error());
  // The killed run left files behind but no end: it did not finish.
  const auto last_run_finished = [&] {
    auto stats = index_stats(*resumed);
    EXPECT_TRUE(stats.has_value());
    return stats ? workspace_stats_to_json(*stats)["last_run_finished"] : Json();
  };
  EXPECT_EQ(last_run_finished(), false);
  auto again = run(*resumed, false);
  ASSERT_TRUE(again.has_value()) << app_error_fmt(again.error());
  EXPECT_EQ(last_run_finished(), true);
  // The files the first killed run committed (one per request before the held one) are kept.
  EXPECT_GE(again->skipped, kHeldRequest - 1);

  auto clean = open_index_db(docs_.root() / "clean");
  ASSERT_TRUE(clean.has_value());
  auto rebuilt = run(*clean, true);
  ASSERT_TRUE(rebuilt.has_value()) << app_error_fmt(rebuilt.error());
  EXPECT_EQ(index_contents(*resumed), index_contents(*clean));
}

}  // namespace
}  // namespace tovik
