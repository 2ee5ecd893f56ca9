// The counts behind get_workspace_stats, and how the latest indexing run ended.
#include "workspace/stats.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "workspace/file_rows.hpp"
#include "workspace/index_run.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

using testing_support::TempFolder;

TEST(StatsTest, NeverIndexedWorkspaceHasZeroCountsAndNoTime) {
  TempFolder tmp;
  auto store = open_index_db(tmp.path());
  ASSERT_TRUE(store.has_value());
  auto stats = index_stats(*store);
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(
      to_json_text(workspace_stats_to_json(*stats)),
      R"({"file_count":0,"chunk_count":0,"indexed_files":0,"error_files":0,"last_indexed_at":null,"last_run_finished":null})");
}

TEST(StatsTest, CountsFilesByStatusAndTakesLatestIndexingTime) {
  TempFolder tmp;
  auto store = open_index_db(tmp.path());
  ASSERT_TRUE(store.has_value());
  const std::int64_t times[] = {1000, 3000, 2000};
  const int chunk_counts[] = {10, 20, 10};
  for (int f = 0; f < 3; ++f) {
    const std::string path = "/d/" + std::to_string(f) + ".md";
    std::vector<ChunkRow> rows;
    for (int i = 0; i < chunk_counts[f]; ++i) rows.push_back(ChunkRow{path, "h", i, std::nullopt, "t", {}});
    FileRecord file{path, "h", 1, 1, times[f], chunk_counts[f], FileStatus::indexed, std::nullopt};
    ASSERT_TRUE(replace_file_chunks(*store, file, rows).has_value());
  }
  ASSERT_TRUE(record_file_error(*store, "/d/broken.pdf", "bad").has_value());

  auto stats = index_stats(*store);
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(
      to_json_text(workspace_stats_to_json(*stats)),
      R"({"file_count":4,"chunk_count":40,"indexed_files":3,"error_files":1,"last_indexed_at":3000,"last_run_finished":null})");
}

void store_indexed_file(const IndexStore& store, const std::string& path, std::int64_t at) {
  FileRecord file{path, "h", 1, 1, at, 1, FileStatus::indexed, std::nullopt};
  ASSERT_TRUE(replace_file_chunks(store, file, {ChunkRow{path, "h", 0, std::nullopt, "t", {}}}).has_value());
}

std::int64_t start_run(const IndexStore& store) {
  auto run = record_run_start(store);
  EXPECT_TRUE(run.has_value()) << app_error_fmt(run.error());
  return run.value_or(0);
}

void end_run(const IndexStore& store, std::int64_t run, RunEnd end) {
  auto ended = record_run_end(store, run, end);
  EXPECT_TRUE(ended.has_value()) << app_error_fmt(ended.error());
}

Json last_run_finished_of(const IndexStore& store) {
  auto stats = index_stats(store);
  EXPECT_TRUE(stats.has_value());
  return stats ? workspace_stats_to_json(*stats)["last_run_finished"] : Json("no stats");
}

// What the runs recorded in the index leave "last_run_finished" at. A run with a start and no end is one
// the process did not live to end (closed or killed part-way): when the program starts again, it reads
// as not finished.
TEST(StatsTest, LastRunFinishedIsHowTheLatestRecordedRunEnded) {
  struct Case {
    const char* name;
    std::function<void(const IndexStore&)> runs;
    Json want;
  };
  const std::vector<Case> cases = {
      {"no run recorded", [](const IndexStore&) {}, Json(nullptr)},
      {"started, no end", [](const IndexStore& s) { start_run(s); }, Json(false)},
      {"complete", [](const IndexStore& s) { end_run(s, start_run(s), RunEnd::complete); }, Json(true)},
      {"cancelled", [](const IndexStore& s) { end_run(s, start_run(s), RunEnd::cancelled); }, Json(false)},
      {"failed", [](const IndexStore& s) { end_run(s, start_run(s), RunEnd::failed); }, Json(false)},
      {"a complete run, then one with no end",
       [](const IndexStore& s) {
         end_run(s, start_run(s), RunEnd::complete);
         start_run(s);
       },
       Json(false)},
      {"a cancelled run, then a complete one",
       [](const IndexStore& s) {
         end_run(s, start_run(s), RunEnd::cancelled);
         end_run(s, start_run(s), RunEnd::complete);
       },
       Json(true)},
      // A replaced run that ends after its successor started does not speak for the successor.
      {"an older run ends complete while the newer one goes",
       [](const IndexStore& s) {
         const std::int64_t older = start_run(s);
         start_run(s);
         end_run(s, older, RunEnd::complete);
       },
       Json(false)},
      {"an older run ends cancelled after the newer one completed",
       [](const IndexStore& s) {
         const std::int64_t older = start_run(s);
         end_run(s, start_run(s), RunEnd::complete);
         end_run(s, older, RunEnd::cancelled);
       },
       Json(true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder tmp;
    {
      auto store = open_index_db(tmp.path());
      ASSERT_TRUE(store.has_value());
      store_indexed_file(*store, "/d/a.md", 5000);
      c.runs(*store);
    }
    // As the program finds it when it starts again.
    auto reopened = open_index_db(tmp.path());
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ(last_run_finished_of(*reopened), c.want);
  }
}

// A database written before runs were recorded has indexed files and no run table: its stats read as
// before (no run, so no verdict), and opening it adds the table so that runs are recorded from then on.
TEST(StatsTest, ADatabaseFromBeforeRunsWereRecordedKeepsWorking) {
  TempFolder tmp;
  {
    auto store = open_index_db(tmp.path());
    ASSERT_TRUE(store.has_value());
    store_indexed_file(*store, "/d/a.md", 5000);
    ASSERT_TRUE(
        store->with_connection([](SqliteConnection& db) { return db.exec("DROP TABLE last_index_run"); })
            .has_value());
    auto stats = index_stats(*store);
    ASSERT_TRUE(stats.has_value()) << app_error_fmt(stats.error());
    EXPECT_EQ(to_json_text(workspace_stats_to_json(*stats)),
              R"({"file_count":1,"chunk_count":1,"indexed_files":1,"error_files":0,"last_indexed_at":5000,)"
              R"("last_run_finished":null})");
  }
  auto reopened = open_index_db(tmp.path());
  ASSERT_TRUE(reopened.has_value()) << app_error_fmt(reopened.error());
  EXPECT_EQ(last_run_finished_of(*reopened), Json(nullptr));
  end_run(*reopened, start_run(*reopened), RunEnd::complete);
  EXPECT_EQ(last_run_finished_of(*reopened), Json(true));
}

}  // namespace
}  // namespace tovik
