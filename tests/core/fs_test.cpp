// write_atomic: writes of one target that overlap each land whole, with no false error and no temporary
// file left behind; a write that fails changes nothing; the temporaries a crash left are removed later,
// and nothing else. file_id: the same file through a link, another file once one is renamed over the
// name, nothing for a missing one.
#include "core/fs.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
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

// Sets a file's (or a link's own) change time `age` into the past.
void age_by(const fs::path& path, std::chrono::seconds age) {
  const auto then = std::chrono::system_clock::now() - age;
  const auto since = then.time_since_epoch();
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(StaleTemporariesTest, OnlyWriteAtomicsOwnNamesAreTheirs) {
  const std::pair<const char*, bool> cases[] = {
      {"config.json.3f9a01c2.tmp", true},
      {"a.0123abcd.tmp", true},
      {"7.json.deadbeef.tmp", true},
      {"config.json.3F9A01C2.tmp", false},   // upper case: not ours
      {"config.json.3f9a01c.tmp", false},    // 7 digits
      {"config.json.3f9a01c2a.tmp", false},  // 9 digits
      {"config.json.3f9a01g2.tmp", false},   // not hex
      {".3f9a01c2.tmp", false},              // no target name
      {"config.json3f9a01c2.tmp", false},    // no dot before the random part
      {"config.json.tmp", false},
      {"config.json.3f9a01c2.tmp.bak", false},
      {"notes.txt", false},
  };
  for (const auto& [name, ours] : cases) EXPECT_EQ(is_write_temporary_name(name), ours) << name;
}

TEST(StaleTemporariesTest, RemovesOnlyOldTemporariesOfOurOwnInTheFoldersBelow) {
  TempFolder dir;
  TempFolder elsewhere;  // a folder of someone else's, reached only through links
  const fs::path root = dir.path();
  const auto old = kStaleTemporaryAge + std::chrono::minutes(1);
  const auto make = [&](const fs::path& path, bool aged) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    if (aged) age_by(path, old);
  };
  make(root / "config.json.0123abcd.tmp", true);
  make(root / "a" / "b" / "deck.json.89abcdef.tmp", true);
  make(root / "config.json.fedcba98.tmp", false);                 // changed within the bound
  make(root / "config.json.0123ABCD.tmp", true);                  // someone else's
  make(root / "a" / "b" / "c" / "deep.json.01234567.tmp", true);  // below the depth asked for
  make(elsewhere.path() / "kept.json.01234567.tmp", true);
  fs::create_symlink(elsewhere.path() / "kept.json.01234567.tmp", root / "link.json.76543210.tmp");
  age_by(root / "link.json.76543210.tmp", old);
  fs::create_directories(root / "folder.json.aaaaaaaa.tmp");
  age_by(root / "folder.json.aaaaaaaa.tmp", old);
  fs::create_directory_symlink(elsewhere.path(), root / "linked-folder");
  // A save still going on in another process holds its temporary's lock, however long it has been still.
  make(root / "held.json.0badf00d.tmp", true);
  const int held = ::open((root / "held.json.0badf00d.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // root is level 0: "a/b" is two levels down, "a/b/c" three.
  EXPECT_EQ(remove_stale_temporaries(root, 2), 2u);
  std::set<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    left.insert(entry.path().lexically_relative(root).string());
  EXPECT_EQ(left, (std::set<std::string>{"a", "a/b", "a/b/c", "a/b/c/deep.json.01234567.tmp",
                                         "config.json.0123ABCD.tmp", "config.json.fedcba98.tmp",
                                         "folder.json.aaaaaaaa.tmp", "held.json.0badf00d.tmp",
                                         "link.json.76543210.tmp", "linked-folder"}));
  ::close(held);
  EXPECT_TRUE(fs::exists(elsewhere.path() / "kept.json.01234567.tmp"));
  EXPECT_EQ(remove_stale_temporaries(root / "missing", 2), 0u);
}

}  // namespace
}  // namespace tovik
