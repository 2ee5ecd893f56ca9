// write_atomic: writes of one target that overlap each land whole, with no false error and no temporary
// file left behind; a write that fails changes nothing. file_id: the same file through a link, another
// file once one is renamed over the name, nothing for a missing one.
#include "core/fs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(WriteAtomicTest, OverlappingWritesOfOneTargetEachLandWhole) {
  TempFolder dir;
  const fs::path target = dir.path() / "theme.json";
  constexpr int kThreads = 16;
  constexpr int kWrites = 25;
  // Contents of different lengths: a write that mixed two would show as a length or a letter out of place.
  std::vector<std::string> contents;
  for (int t = 0; t < kThreads; ++t) contents.emplace_back(20'000 + 1'000 * t, static_cast<char>('a' + t));
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        if (!write_atomic(target, contents[t], i % 2 == 0 ? Durability::flush_only : Durability::sync)) {
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  auto written = read_file_bytes(target);
  ASSERT_TRUE(written.has_value());
  EXPECT_NE(std::find(contents.begin(), contents.end(), *written), contents.end())
      << "a torn file of " << written->size() << " bytes";
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"theme.json"});
}

TEST(WriteAtomicTest, AFailedWriteChangesNothingAndLeavesNoTemporary) {
  TempFolder dir;
  // A folder with something in it cannot be replaced by a file: the rename fails.
  const fs::path folder = dir.path() / "deck.json";
  fs::create_directories(folder / "inside");
  auto over_folder = write_atomic(folder, "{}");
  ASSERT_FALSE(over_folder.has_value());
  EXPECT_EQ(over_folder.error().kind(), ErrorKind::io);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"deck.json"});
  EXPECT_EQ(names_in(folder), std::set<std::string>{"inside"});

  // No folder to write into: the temporary file cannot be made.
  auto no_parent = write_atomic(dir.path() / "missing" / "index.json", "{}");
  ASSERT_FALSE(no_parent.has_value());
  EXPECT_EQ(no_parent.error().kind(), ErrorKind::io);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"deck.json"});
}

TEST(FileIdTest, TellsAFileReplacedUnderItsNameFromTheOneThatWasThere) {
  TempFolder dir;
  const fs::path db = dir.path() / "index.db";
  const fs::path link = dir.path() / "link.db";
  ASSERT_TRUE(write_atomic(db, "first").has_value());
  fs::create_symlink(db, link);
  const auto first = file_id(db);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(file_id(db), first) << "asked twice";
  EXPECT_EQ(file_id(link), first) << "through a link";

  // write_atomic renames a new file over the name: another inode, though name and size are the same.
  ASSERT_TRUE(write_atomic(db, "again").has_value());
  const auto second = file_id(db);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second, first);

  EXPECT_EQ(file_id(dir.path() / "missing.db"), std::nullopt);
  fs::remove(db);
  EXPECT_EQ(file_id(link), std::nullopt) << "a dangling link";
}

}  // namespace
}  // namespace tovik
