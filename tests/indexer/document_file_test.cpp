// DocumentFile: what may be opened for reading, and what is refused without being read (or hanging).
#include "indexer/document_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fs.hpp"
#include "indexer/test_files.hpp"

namespace tovik {
namespace {

using testing_support::ScratchDir;

// A table of paths and options, each with either no refusal or the exact error text. The cases
// that open all end at a.txt, directly or through the link, so one expected identity serves them
// all.
TEST(DocumentFileTest, OpensOnlyRegularFilesOnRealFileSystems) {
  ScratchDir dir;
  const auto file = dir.write("a.txt", "twelve bytes");
  const auto other = dir.write("b.txt", "other");
  std::filesystem::create_symlink(file, dir.path() / "link.txt");
  // The pipe has no writer, so a plain blocking open for reading would wait forever and hang the
  // test run instead of failing it.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.txt").c_str(), 0600), 0);
  // The keyword struct is needed because stat names both a type and a function.
  struct ::stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Device and inode come from the system, while the size is written out: "twelve bytes" is 12
  // characters long. The last case keeps device and inode but gives 11, so only the size differs.
  const FileIdentity found{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                           12};

  struct Case {
    std::string name;
    std::filesystem::path path;
    OpenDocumentOptions options;
    std::optional<std::string> refusal;  // none: opened; else the error as shown, {path} for the path
  };
  // The case with b.txt differs from the found file in inode and also in size (5 against 12). Its
  // expected message is the one about another file, so a mismatch of identity has to be reported
  // ahead of a change of size.
  const std::vector<Case> cases = {
      {"a regular file", file, {}, std::nullopt},
      {"the same file as found", file, {.follow_final_link = false, .expected = found}, std::nullopt},
      {"a link, not followed", dir.path() / "link.txt", {}, "invalid path: {path} was replaced by a link"},
      {"a link a person named",
       dir.path() / "link.txt",
       {.follow_final_link = true, .expected = std::nullopt},
       std::nullopt},
      {"a FIFO (opening it must not wait for a writer)",
       dir.path() / "pipe.txt",
       {},
       "invalid path: {path} is not a regular file"},
      {"a folder", dir.path(), {}, "invalid path: {path} is not a regular file"},
      {"a file of /proc", "/proc/self/status", {}, "invalid path: {path} is a system file"},
      {"another file in the found one's place",
       other,
       {.follow_final_link = false, .expected = found},
       "invalid path: {path} was replaced by another file after it was found"},
      {"the found file at another size",
       file,
       {.follow_final_link = false, .expected = FileIdentity{found.device, found.inode, 11}},
       "io: {path} changed after it was found; it is read again on the next run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = DocumentFile::open(c.path, c.options);
    if (!c.refusal) {
      ASSERT_TRUE(opened.has_value()) << app_error_fmt(opened.error());
      EXPECT_GE(opened->fd(), 0);
      EXPECT_EQ(opened->identity(), found);
      continue;
    }
    ASSERT_FALSE(opened.has_value());
    std::string want = *c.refusal;
    // The 6 is the length of "{path}". Each refusal text must contain that placeholder, since
    // replace throws when find gives npos. The path put in is the one asked for, so a refused link
    // is named itself, not its target.
    want.replace(want.find("{path}"), 6, path_to_utf8(c.path));
    EXPECT_EQ(app_error_fmt(opened.error()), want);
  }
}

// The location is the kernel's: through a linked folder it is the file's real place, which the walk
// compares with the workspace's folders.
TEST(DocumentFileTest, LocationIsWhereTheFileReallyLies) {
  ScratchDir dir;
  const auto real = dir.write("real/doc.md", "x");
  std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "linked");
  auto opened = DocumentFile::open(dir.path() / "linked" / "doc.md", {});
  ASSERT_TRUE(opened.has_value()) << app_error_fmt(opened.error());
  // The file was opened through "linked", yet the expected path runs through "real". The canonical
  // form also resolves links above the scratch folder, which a plain comparison with the written
  // path would trip over.
  EXPECT_EQ(opened->location(), std::filesystem::canonical(real));
}

}  // namespace
}  // namespace tovik
