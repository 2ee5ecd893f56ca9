// Seeding an index database for the knowledge-graph suites: files and chunks written through the
// workspace row writers, in a per-test temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "workspace/file_rows.hpp"
#include "workspace/index_db.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik::kg_test {

struct SeedChunk {
  std::string file;
  std::int64_t index = 0;
  std::string text;
  std::vector<float> vector{};
  std::optional<std::int64_t> page{};
};

// Writes the chunks file by file (in order of first appearance) and returns their ids in seed order.
inline std::vector<std::string> seed_chunks(const IndexStore& store, const std::vector<SeedChunk>& chunks) {
  std::map<std::string, std::vector<ChunkRow>> by_file;
  std::vector<std::string> order;
  for (const SeedChunk& c : chunks) {
    if (!by_file.contains(c.file)) order.push_back(c.file);
    by_file[c.file].push_back(ChunkRow{c.file, "h", c.index, c.page, c.text, c.vector});
  }
  for (const std::string& path : order) {
    FileRecord file{path, "h", 1, 1, 1, static_cast<std::int64_t>(by_file[path].size()), FileStatus::indexed,
                    {}};
    EXPECT_TRUE(replace_file_chunks(store, file, by_file[path]));
  }
  std::vector<std::string> ids;
  for (const SeedChunk& c : chunks) {
    std::string id = store.with_connection([&](SqliteConnection& db) {
      auto stmt = db.prepare("SELECT id FROM chunks WHERE file_path = ?1 AND chunk_index = ?2");
      EXPECT_TRUE(stmt);
      EXPECT_TRUE(stmt->bind(1, std::string_view(c.file)));
      EXPECT_TRUE(stmt->bind(2, c.index));
      auto row = stmt->step();
      return row && *row ? stmt->column_text(0) : std::string();
    });
    ids.push_back(std::move(id));
  }
  return ids;
}

inline std::int64_t count_of(const IndexStore& store, std::string_view sql) {
  return store.with_connection([&](SqliteConnection& db) -> std::int64_t {
    auto stmt = db.prepare(sql);
    if (!stmt) return -1;
    auto row = stmt->step();
    return row && *row ? stmt->column_int64(0) : -1;
  });
}

inline void exec(const IndexStore& store, std::string_view sql) {
  auto ran = store.with_connection([&](SqliteConnection& db) { return db.exec(sql); });
  ASSERT_TRUE(ran) << app_error_fmt(ran.error());
}

// A fresh index database in its own temporary folder.
class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_index_db(temp_.path() / "data");
    ASSERT_TRUE(opened) << app_error_fmt(opened.error());
    store_.emplace(std::move(*opened));
  }
  const IndexStore& store() const { return *store_; }

  testing_support::TempFolder temp_;
  std::optional<IndexStore> store_;
};

}  // namespace tovik::kg_test
