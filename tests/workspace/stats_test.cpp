// The counts behind get_workspace_stats.
#include "workspace/stats.hpp"

#include <gtest/gtest.h>

#include "workspace/file_rows.hpp"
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
  EXPECT_EQ(to_json_text(workspace_stats_to_json(*stats)),
            R"({"file_count":0,"chunk_count":0,"indexed_files":0,"error_files":0,"last_indexed_at":null})");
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
  EXPECT_EQ(to_json_text(workspace_stats_to_json(*stats)),
            R"({"file_count":4,"chunk_count":40,"indexed_files":3,"error_files":1,"last_indexed_at":3000})");
}

}  // namespace
}  // namespace tovik
