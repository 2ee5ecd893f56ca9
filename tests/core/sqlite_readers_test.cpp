// Pooled read-only connections: they never show stale or replaced data, never write, never create a
// database, and let go of a removed folder's file.
#include "core/sqlite_readers.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace tovik {
namespace {

class SqliteReadersTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovik-readers-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // A database in WAL mode holding `rows` rows, written on a connection of its own.
  static void make_database(const std::filesystem::path& file, int rows) {
    std::filesystem::create_directories(file.parent_path());
    auto db = SqliteConnection::open(file);
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(db->exec("PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS t(x INTEGER)").has_value());
    for (int i = 0; i < rows; ++i) ASSERT_TRUE(db->exec("INSERT INTO t VALUES (1)").has_value());
  }

  static std::int64_t count_rows(SqliteConnection& db) {
    auto stmt = db.prepare("SELECT COUNT(*) FROM t");
    EXPECT_TRUE(stmt.has_value());
    if (!stmt) return -1;
    auto row = stmt->step();
    EXPECT_TRUE(row.has_value() && *row);
    return stmt->column_int64(0);
  }

  // Open descriptors of this process that point at a removed file.
  static int deleted_descriptors() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const auto target = std::filesystem::read_symlink(entry.path(), ec);
      if (!ec && target.string().ends_with(" (deleted)")) ++n;
    }
    return n;
  }

  std::filesystem::path root_;
};

TEST_F(SqliteReadersTest, AReturnedReaderSeesLaterCommits) {
  const auto file = root_ / "a" / "db.sqlite";
  make_database(file, 1);
  {
    auto reader = lease_sqlite_reader(file, 3);
    ASSERT_TRUE(reader.has_value());
    EXPECT_EQ(count_rows(reader->connection()), 1);
  }
  make_database(file, 2);                     // two more rows from another connection
  auto again = lease_sqlite_reader(file, 3);  // the same pooled connection
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(count_rows(again->connection()), 3);
}

TEST_F(SqliteReadersTest, ReadersNeverWrite) {
  const auto file = root_ / "db.sqlite";
  make_database(file, 1);
  auto reader = lease_sqlite_reader(file, 0);
  ASSERT_TRUE(reader.has_value());
  EXPECT_FALSE(reader->connection().exec("DELETE FROM t").has_value());
  EXPECT_EQ(count_rows(reader->connection()), 1);
}

TEST_F(SqliteReadersTest, AMissingDatabaseIsAnErrorAndIsNotCreated) {
  const auto file = root_ / "db.sqlite";
  auto reader = lease_sqlite_reader(file, 0);
  ASSERT_FALSE(reader.has_value());
  EXPECT_EQ(reader.error().kind(), ErrorKind::io);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SqliteReadersTest, AReplacedDatabaseIsReadAfresh) {
  const auto file = root_ / "ws" / "db.sqlite";
  make_database(file, 4);
  {
    auto reader = lease_sqlite_reader(file, 1);
    ASSERT_TRUE(reader.has_value());
    EXPECT_EQ(count_rows(reader->connection()), 4);
  }
  std::filesystem::remove_all(file.parent_path());  // without telling the pool
  make_database(file, 0);
  auto reader = lease_sqlite_reader(file, 1);
  ASSERT_TRUE(reader.has_value());
  EXPECT_EQ(count_rows(reader->connection()), 0);
}

TEST_F(SqliteReadersTest, DroppingAFolderReleasesItsFile) {
  const auto dir = root_ / "ws";
  make_database(dir / "db.sqlite", 1);
  const int before = deleted_descriptors();
  { ASSERT_TRUE(lease_sqlite_reader(dir / "db.sqlite", 0).has_value()); }  // left idle in the pool
  auto on_loan = lease_sqlite_reader(dir / "db.sqlite", 1);
  ASSERT_TRUE(on_loan.has_value());
  drop_sqlite_readers(dir);
  std::filesystem::remove_all(dir);
  EXPECT_GT(deleted_descriptors(), before);                    // the reader still on loan holds the file
  on_loan = lease_sqlite_reader(root_ / "missing.sqlite", 0);  // ends the loan
  EXPECT_EQ(deleted_descriptors(), before);
}

}  // namespace
}  // namespace tovik
