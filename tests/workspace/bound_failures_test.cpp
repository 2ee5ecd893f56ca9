// Remembered bound failures: kept per file and content, replaced, forgotten, gone with the file's row,
// and a database made before the table existed gains it when opened, its rows kept.
#include "workspace/bound_failures.hpp"

#include <gtest/gtest.h>

#include "workspace/file_rows.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

using testing_support::TempFolder;

bool remembered(const IndexStore& store, std::string_view path, std::string_view hash) {
  auto found = failed_on_bound(store, path, hash);
  EXPECT_TRUE(found.has_value()) << app_error_fmt(found.error());
  return found.value_or(false);
}

TEST(BoundFailuresTest, RememberedPerContentUntilForgottenOrRemoved) {
  TempFolder folder;
  auto store = open_index_db(folder.path());
  ASSERT_TRUE(store.has_value());
  ASSERT_TRUE(record_file_error(*store, "/d/slow.pdf", "took too long"));
  EXPECT_FALSE(remembered(*store, "/d/slow.pdf", "h1"));

  ASSERT_TRUE(remember_bound_failure(*store, "/d/slow.pdf", "h1"));
  EXPECT_TRUE(remembered(*store, "/d/slow.pdf", "h1"));
  EXPECT_FALSE(remembered(*store, "/d/slow.pdf", "h2"));  // the file changed
  EXPECT_FALSE(remembered(*store, "/d/other.pdf", "h1"));

  ASSERT_TRUE(remember_bound_failure(*store, "/d/slow.pdf", "h2"));  // failed again after a change
  EXPECT_FALSE(remembered(*store, "/d/slow.pdf", "h1"));
  EXPECT_TRUE(remembered(*store, "/d/slow.pdf", "h2"));

  ASSERT_TRUE(forget_bound_failure(*store, "/d/slow.pdf"));
  EXPECT_FALSE(remembered(*store, "/d/slow.pdf", "h2"));

  ASSERT_TRUE(remember_bound_failure(*store, "/d/slow.pdf", "h2"));
  ASSERT_TRUE(remove_file_rows(*store, {"/d/slow.pdf"}));
  EXPECT_FALSE(remembered(*store, "/d/slow.pdf", "h2"));

  // Only a file that has its row can be remembered.
  EXPECT_FALSE(remember_bound_failure(*store, "/d/no-row.pdf", "h1").has_value());
}

TEST(BoundFailuresTest, ADatabaseFromBeforeGainsTheTableAndKeepsItsRows) {
  TempFolder folder;
  {
    auto store = open_index_db(folder.path());
    ASSERT_TRUE(store.has_value());
    ASSERT_TRUE(record_file_error(*store, "/d/a.pdf", "failed"));
    ASSERT_TRUE(
        store->with_connection([](SqliteConnection& db) { return db.exec("DROP TABLE bound_failures"); }));
  }
  auto reopened = open_index_db(folder.path());
  ASSERT_TRUE(reopened.has_value()) << app_error_fmt(reopened.error());
  auto row = get_file_record(*reopened, "/d/a.pdf");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->error, "failed");
  EXPECT_FALSE(remembered(*reopened, "/d/a.pdf", "h"));
  EXPECT_TRUE(remember_bound_failure(*reopened, "/d/a.pdf", "h"));
}

}  // namespace
}  // namespace tovik
