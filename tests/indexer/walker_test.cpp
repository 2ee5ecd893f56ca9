// collect_files and fingerprint_file over real folders: extensions, hidden and ignored entries, git's
// rules, picked files, de-duplication and display paths.
#include "indexer/walker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "core/blake3.hpp"
#include "core/fs.hpp"
#include "core/path_key.hpp"
#include "core/text.hpp"
#include "indexer/test_files.hpp"

namespace tovik {
namespace {

using testing_support::ScratchDir;

// Builds real folder trees and checks which files collect_files and scan_sources return, under
// which display names and hashes, and what fingerprint_file records for a single file. A test
// writes its files, wraps paths with folder_source or files_source, and passes the sources in the
// order that decides who claims a shared file. SetUp points HOME and XDG_CONFIG_HOME into the
// scratch folder, so user-wide git excludes can only come from what a test writes there. Those
// variables belong to the whole process and stay set afterwards; each test sets them again for its
// own folder.
class WalkerTest : public ::testing::Test {
 protected:
  // No user-wide git configuration leaks in.
  void SetUp() override {
    ::setenv("HOME", dir_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "xdg").c_str(), 1);
  }
  // gtest makes a new fixture object per test, so every test starts with an empty folder, which
  // already exists when SetUp takes its path.
  ScratchDir dir_;
};

// Only the folder path is filled in; the list of picked files stays empty.
WorkspaceSource folder_source(const std::filesystem::path& path) {
  return {SourceKind::folder, path.string(), {}};
}
// The reverse of folder_source: the folder path stays empty and the picked paths keep their order
// and their duplicates.
WorkspaceSource files_source(std::vector<std::string> paths) {
  return {SourceKind::files, "", std::move(paths)};
}

// Sorts by bytes so that a test does not depend on the order in which the system lists a folder.
// Duplicates are kept, so a file listed twice still fails the comparison.
std::vector<std::string> sorted_display_paths(const std::vector<FileCandidate>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.display_path);
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(WalkerTest, KeepsSupportedExtensionsInAnyLetterCase) {
  // root is absolute, and joining an absolute path onto the scratch folder replaces it, so
  // write(root / name) lands exactly at root / name.
  const auto root = dir_.path() / "docs";
  for (const char* name : {"a.PDF", "b.md", "c.docx", "d.txt", "e.markdown", "f.png", "g"})
    dir_.write(root / name, "x");
  ::testing::internal::CaptureStdout();
  auto files = collect_files({folder_source(root)});
  // Capture ends before the first ASSERT: a failed ASSERT returns at once, and gtest aborts if a
  // later capture starts while this one is still active.
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(files.has_value());
  std::vector<std::string> extensions;
  for (const auto& f : *files) extensions.push_back(f.extension);
  std::sort(extensions.begin(), extensions.end());
  // Of seven files, f.png and g (no extension) drop out, and a.PDF must be reported in lower case
  // as pdf.
  EXPECT_EQ(extensions, (std::vector<std::string>{"docx", "markdown", "md", "pdf", "txt"}));
  EXPECT_EQ(log, "");  // unsupported walked files are dropped silently
}

TEST_F(WalkerTest, PrunesHiddenDataAndIgnoredEntries) {
  const auto root = dir_.path() / ".tovik";  // the source folder itself is walked whatever its name
  // Everything written below except the .ignore file has a supported extension, so a missing entry
  // can only be due to its name, its folder or an ignore rule.
  dir_.write(root / "top.md", "x");
  dir_.write(root / ".hidden.md", "x");
  dir_.write(root / ".tovik/index.txt", "x");
  dir_.write(root / ".git/notes.md", "x");
  dir_.write(root / ".dot/inner.md", "x");
  dir_.write(root / "sub/keep.md", "x");
  dir_.write(root / "sub/drop.txt", "x");
  // Affects drop.txt beside it but not keep.md, so the folder is still walked and only the
  // matching file is left out.
  dir_.write(root / "sub/.ignore", "*.txt\n");
  auto files = collect_files({folder_source(root)});
  ASSERT_TRUE(files.has_value());
  EXPECT_EQ(sorted_display_paths(*files), (std::vector<std::string>{"sub/keep.md", "top.md"}));
}

TEST_F(WalkerTest, GitignoreAppliesOnlyInsideARepository) {
  struct Case {
    std::string name;
    bool repo_in_source;
    bool repo_above;
    std::vector<std::string> want;
  };
  // Without a repository the .gitignore counts for nothing and all three files stay. With one,
  // *.txt removes b.txt and also sub/c.txt, since a pattern without a slash matches at any depth.
  const std::vector<Case> cases = {
      {"no repository", false, false, {"a.md", "b.txt", "sub/c.txt"}},
      {"repository at the source folder", true, false, {"a.md"}},
      {"repository above the source folder", false, true, {"a.md"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, because a .git folder left from one case would turn the next one
    // into a repository.
    ScratchDir scratch;
    const auto root = scratch.path() / "outer" / "src";
    scratch.write(root / "a.md", "x");
    scratch.write(root / "b.txt", "x");
    scratch.write(root / "sub/c.txt", "x");
    scratch.write(root / ".gitignore", "*.txt\n");
    // An ignore file above the source folder is never applied, repository or not.
    scratch.write(scratch.path() / "outer" / ".gitignore", "*.md\n");
    // An empty .git folder is enough to mark a repository here.
    if (c.repo_in_source) std::filesystem::create_directories(root / ".git");
    if (c.repo_above) std::filesystem::create_directories(scratch.path() / "outer" / ".git");
    auto files = collect_files({folder_source(root)});
    ASSERT_TRUE(files.has_value());
    // a.md is in every expected list: it would vanish if the *.md line of the outer .gitignore
    // were applied, even in the case where .git sits beside that file.
    EXPECT_EQ(sorted_display_paths(*files), c.want);
  }
}

TEST_F(WalkerTest, IgnoreFilePrecedenceAndRepositoryExcludes) {
  const auto root = dir_.path() / "repo";
  // Writing this file also creates the .git folder that makes root a repository, without which the
  // .gitignore files below would not count.
  dir_.write(root / ".git/info/exclude", "excluded.md\n");
  // The last matching line wins: wanted.md matches both and is kept, plain.md matches only the
  // first and is dropped.
  dir_.write(root / ".gitignore", "*.md\n!wanted.md\n");
  // Brings back forced.md although .gitignore in the same folder excludes it, so .ignore ranks
  // above .gitignore.
  dir_.write(root / ".ignore", "!forced.md\n");
  // The nearer file wins for sub/deep.md; sub/other.md is not named in it and stays excluded by
  // the *.md line in root.
  dir_.write(root / "sub/.gitignore", "!deep.md\n");
  for (const char* name :
       {"plain.md", "wanted.md", "forced.md", "excluded.md", "sub/deep.md", "sub/other.md"}) {
    dir_.write(root / name, "x");
  }
  // Git's default user-wide excludes file, found through the XDG_CONFIG_HOME that SetUp set. No
  // other pattern here matches global.txt, so its absence shows that this file was read.
  dir_.write(dir_.path() / "xdg/git/ignore", "global.txt\n");
  dir_.write(root / "global.txt", "x");
  auto files = collect_files({folder_source(root)});
  ASSERT_TRUE(files.has_value());
  EXPECT_EQ(sorted_display_paths(*files),
            (std::vector<std::string>{"forced.md", "sub/deep.md", "wanted.md"}));
}

TEST_F(WalkerTest, PickedFilesAreCheckedAndDeduplicated) {
  const auto root = dir_.path() / "docs";
  const auto inside = dir_.write(root / "inside.md", "x");
  const auto scan = dir_.write("scan.png", "x");
  const auto readme = dir_.write("README", "x");
  const auto other = dir_.write("other/y.txt", "y");
  ::testing::internal::CaptureStdout();
  // inside.md is reachable twice, as a pick and through root, and y.txt is picked twice. root also
  // stands among the picked files, where a folder does not belong.
  auto files = collect_files({files_source({inside.string(), scan.string(), readme.string(), root.string(),
                                            other.string(), other.string()}),
                              folder_source(dir_.path() / "missing"), folder_source(root)});
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(files.has_value());
  // Six picked paths leave two files: scan.png, README and the folder are skipped, y.txt counts
  // once, and walking root finds only inside.md again. The missing folder does not make the call
  // fail.
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].path, inside.string());
  EXPECT_EQ((*files)[0].display_path, "inside.md");  // first reached as a picked file
  // A picked file is shown by its bare name, not as other/y.txt, and the picks come out in the
  // order given.
  EXPECT_EQ((*files)[1].display_path, "y.txt");
  // A folder given as a picked file gets the same message as a file that does not exist.
  for (const std::string& line :
       {"picked file has unsupported extension — skipping file=" + scan.string() + " ext=png",
        "picked file has no extension — skipping file=" + readme.string(),
        "picked file is missing — skipping file=" + root.string(),
        "workspace source folder is missing — skipping path=" + (dir_.path() / "missing").string()}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

TEST_F(WalkerTest, NestedSourcesListEachFileOnceUnderTheFirstSource) {
  const auto root = dir_.path() / "docs";
  dir_.write(root / "sub/x.md", "x");
  auto files = collect_files({folder_source(root), folder_source(root / "sub")});
  ASSERT_TRUE(files.has_value());
  ASSERT_EQ(files->size(), 1u);
  // Reached through the second source the name would be x.md, so this value shows which source
  // claimed the file.
  EXPECT_EQ(files->at(0).display_path, "sub/x.md");
}

// What a scan makes of each kind of entry a hostile folder can hold: only regular files whose real
// location lies inside the workspace's sources are read; links out of it, the kernel's virtual files,
// FIFOs and sockets are reported by name and never opened (opening the FIFO would hang the walk).
TEST_F(WalkerTest, ScanReadsOnlyRegularFilesInsideTheSources) {
  const auto root = dir_.path() / "docs";
  const auto picked_dir = dir_.path() / "picked";
  const auto inside = dir_.write(root / "sub/t.md", "linked inside");
  const auto outside = dir_.write("elsewhere/secret.txt", "private key");
  dir_.write("elsewhere/dir/u.md", "x");
  const auto picked_file = dir_.write(picked_dir / "chosen.txt", "chosen");
  std::filesystem::create_symlink(inside, root / "link_in.md");
  std::filesystem::create_symlink(outside, root / "link_out.txt");
  // The target is outside root but is itself a picked file in the scan below, so the link stays
  // within the sources.
  std::filesystem::create_symlink(picked_file, root / "link_to_picked.txt");
  std::filesystem::create_symlink("/proc/self/environ", root / "env.txt");
  // Reading this device never reaches an end, so a scan that tried to hash it would not return.
  std::filesystem::create_symlink("/dev/zero", root / "zero.txt");
  // The .md ending gets the link past the extension check, so it is left out for being a folder.
  // Following it would bring in u.md.
  std::filesystem::create_directory_symlink(dir_.path() / "elsewhere/dir", root / "dirlink.md");
  std::filesystem::create_symlink(dir_.path() / "nowhere.md", root / "broken.md");
  ASSERT_EQ(::mkfifo((root / "pipe.txt").c_str(), 0600), 0);
  // Picking a link does not make its target a source: secret.txt is still outside and the pick is
  // refused.
  std::filesystem::create_symlink(outside, picked_dir / "picked_link.txt");

  // Exactly one of hash and refusal is set in each case; the loop below picks its checks by hash.
  struct Case {
    std::string display;
    std::optional<std::string> hash;     // set: read and listed with this content hash
    std::optional<std::string> refusal;  // set: reported with this message, never read
  };
  const std::vector<Case> cases = {
      {"sub/t.md", blake3_hex("linked inside"), std::nullopt},
      {"link_in.md", blake3_hex("linked inside"), std::nullopt},
      {"link_to_picked.txt", blake3_hex("chosen"), std::nullopt},
      {"chosen.txt", blake3_hex("chosen"), std::nullopt},
      {"link_out.txt", std::nullopt, "invalid path: link_out.txt points outside the workspace"},
      {"env.txt", std::nullopt, "invalid path: env.txt points outside the workspace"},
      {"zero.txt", std::nullopt, "invalid path: zero.txt points outside the workspace"},
      {"pipe.txt", std::nullopt, "invalid path: pipe.txt is not a regular file"},
      {"picked_link.txt", std::nullopt, "invalid path: picked_link.txt points outside the workspace"},
  };
  auto scan = scan_sources(
      {folder_source(root), files_source({picked_file.string(), (picked_dir / "picked_link.txt").string()})});
  ASSERT_TRUE(scan.has_value());
  EXPECT_TRUE(scan->unavailable.empty());
  ASSERT_EQ(scan->files.size(), cases.size());  // the folder link and the broken link are no files
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    auto it = std::find_if(scan->files.begin(), scan->files.end(),
                           [&](const ScannedFile& f) { return f.file.display_path == c.display; });
    // The counts are equal and the display names differ, so once each case is found there can be
    // no unexpected entry.
    ASSERT_NE(it, scan->files.end());
    if (c.hash) {
      ASSERT_FALSE(it->refusal.has_value()) << app_error_fmt(*it->refusal);
      EXPECT_EQ(it->file.hash, *c.hash);
    } else {
      ASSERT_TRUE(it->refusal.has_value());
      EXPECT_EQ(app_error_fmt(*it->refusal), *c.refusal);
      EXPECT_TRUE(it->file.hash.empty());
    }
  }
  // A link keeps its own path as its key; what is read is its target.
  auto link = std::find_if(scan->files.begin(), scan->files.end(),
                           [](const ScannedFile& f) { return f.file.display_path == "link_in.md"; });
  EXPECT_EQ(link->file.path, (root / "link_in.md").string());
  // Compared with the canonical path because the temporary folder may itself be reached through a
  // link.
  EXPECT_EQ(link->file.read_path, std::filesystem::canonical(inside));
  // collect_files lists only what is to be indexed.
  auto files = collect_files({folder_source(root)});
  ASSERT_TRUE(files.has_value());
  // Now root is the only source, so link_to_picked.txt drops out too: its target no longer belongs
  // to any source.
  EXPECT_EQ(sorted_display_paths(*files), (std::vector<std::string>{"link_in.md", "sub/t.md"}));
}

// Two names that differ only in bytes that are not UTF-8 (Latin-1 "café" and "cafè") are two files with
// two keys, each read from its own real name; both are shown with U+FFFD.
TEST_F(WalkerTest, NamesThatAreNotUtf8StayApartAndAreRead) {
  const auto root = dir_.path() / "docs";
  // The hex escape ends at the dot, which is no hex digit, so the name holds the single byte E9.
  // The file system has to accept such names, as Linux ones usually do.
  dir_.write(root / "caf\xE9.txt", "first");
  dir_.write(root / "caf\xE8.txt", "second");
  auto scan = scan_sources({folder_source(root)});
  ASSERT_TRUE(scan.has_value());
  ASSERT_EQ(scan->files.size(), 2u);
  std::set<std::string> keys, hashes;
  for (const auto& entry : scan->files) {
    ASSERT_FALSE(entry.refusal.has_value()) << app_error_fmt(*entry.refusal);
    // Both files have the same display name, so it cannot serve to tell entries apart; the key has
    // to.
    EXPECT_EQ(entry.file.display_path, "caf\uFFFD.txt");
    EXPECT_TRUE(is_valid_utf8(entry.file.path));
    // The key is valid UTF-8 although the name is not, and path_from_key must lead back to a path
    // in the real folder.
    EXPECT_EQ(path_from_key(entry.file.path).parent_path(), root);
    keys.insert(entry.file.path);
    hashes.insert(entry.file.hash);
  }
  EXPECT_EQ(keys.size(), 2u);
  // Two different hashes show that each entry was read from its own file and not one file twice.
  EXPECT_EQ(hashes, (std::set<std::string>{blake3_hex("first"), blake3_hex("second")}));
}

// Files the walk cannot read are reported, and places it cannot look at are listed so that their indexed
// files are kept: a missing source folder, an unreadable sub-folder, a picked file whose folder is gone.
TEST_F(WalkerTest, ScanListsWhatItCouldNotLookAt) {
  // Permissions do not bind root: there, only the missing places are tried.
  const bool permissions_bind = ::geteuid() != 0;
  const auto root = dir_.path() / "docs";
  dir_.write(root / "ok.md", "x");
  const auto locked_file = dir_.write(root / "locked.md", "x");
  dir_.write(root / "closed/inner.md", "x");
  if (permissions_bind) {
    std::filesystem::permissions(locked_file, std::filesystem::perms::none);
    std::filesystem::permissions(root / "closed", std::filesystem::perms::none);
  }
  // Neither this folder nor its parent is ever created, which is how a disk that is not mounted
  // looks.
  const auto gone_disk = dir_.path() / "unmounted" / "docs";
  const auto gone_picked = dir_.path() / "unmounted2" / "p.md";
  const auto deleted_picked = dir_.path() / "deleted.md";  // its folder is there: simply deleted
  auto scan = scan_sources({folder_source(root), folder_source(gone_disk),
                            files_source({gone_picked.string(), deleted_picked.string()})});
  // Access is given back before any ASSERT can return, since the scratch folder could not be
  // removed while closed/ is locked.
  std::filesystem::permissions(root / "closed", std::filesystem::perms::owner_all);
  std::filesystem::permissions(locked_file, std::filesystem::perms::owner_all);
  ASSERT_TRUE(scan.has_value());
  std::vector<std::string> places;
  for (const auto& place : scan->unavailable) places.push_back(place.path);
  std::sort(places.begin(), places.end());
  std::vector<std::string> want = {gone_disk.string(), gone_picked.string()};
  // Inserting at the front keeps the list sorted: docs/closed, unmounted/docs, unmounted2/p.md, as
  // the slash sorts before the digit 2.
  if (permissions_bind) want.insert(want.begin(), (root / "closed").string());
  EXPECT_EQ(places, want);
  // ok.md and locked.md are listed; when permissions do not bind, closed/inner.md is reached as
  // well.
  ASSERT_EQ(scan->files.size(), permissions_bind ? 2u : 3u);
  for (const auto& entry : scan->files) {
    SCOPED_TRACE(entry.file.display_path);
    if (permissions_bind && entry.file.display_path == "locked.md") {
      // An unreadable file stays in the list with an io error, unlike an unreadable folder, which
      // goes to unavailable.
      ASSERT_TRUE(entry.refusal.has_value());
      EXPECT_EQ(entry.refusal->kind(), ErrorKind::io);
    } else {
      EXPECT_FALSE(entry.refusal.has_value());
    }
  }
}

TEST_F(WalkerTest, FingerprintRecordsHashSizeAndTime) {
  const auto empty = dir_.write("empty.txt", "");
  const std::string body(200000, 'z');
  const auto big = dir_.write("sub/big.md", body);
  const auto old = dir_.write("old.txt", "old");
  // utimes takes the access time first and then the modification time, here both 100 seconds
  // before 1970.
  const struct timeval before_1970[2] = {{-100, 0}, {-100, 0}};
  ASSERT_EQ(::utimes(old.c_str(), before_1970), 0);
  struct Case {
    std::filesystem::path path;
    std::optional<std::filesystem::path> folder;
    std::string display;
    std::string hash;
    std::uint64_t size;
  };
  // The two big.md cases differ only in the folder: below dir_ the name is relative to it, while a
  // folder that does not contain the file leaves just the file name.
  const Case cases[] = {
      {empty, std::nullopt, "empty.txt", "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262",
       0},
      {big, dir_.path(), "sub/big.md", blake3_hex(body), 200000},
      {big, dir_.path() / "unrelated", "big.md", blake3_hex(body), 200000},
      {old, std::nullopt, "old.txt", blake3_hex("old"), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    // The extension is passed as txt even for big.md and must come back as given, not derived from
    // the path.
    auto got = fingerprint_file(c.path, "txt", c.folder);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->path, c.path.string());
    EXPECT_EQ(got->display_path, c.display);
    EXPECT_EQ(got->hash, c.hash);
    EXPECT_EQ(got->size, c.size);
    EXPECT_EQ(got->extension, "txt");
  }
  // The time of -100 seconds is recorded as 0, so the stored value does not go negative.
  EXPECT_EQ(fingerprint_file(old, "txt", std::nullopt)->mtime, 0);
  // The bound, read as seconds since 1970, lies in September 2020; a file written a moment ago
  // must be later.
  EXPECT_GT(fingerprint_file(big, "md", std::nullopt)->mtime, 1600000000);
  auto missing = fingerprint_file(dir_.path() / "gone.txt", "txt", std::nullopt);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ErrorKind::io);
}

TEST_F(WalkerTest, DataFolderFilterMatchesTheExactName) {
  struct Case {
    std::string_view name;
    bool keep;
  };
  // Letter case and extra characters matter, so only the first name is filtered out; a name that
  // is not UTF-8 is kept.
  const Case cases[] = {
      {".tovik", false}, {".Tovik", true}, {"tovik", true}, {".tovik2", true}, {"a\xff", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // True means keep, despite the word skip in the name. The test creates nothing under /x, so
    // the last part of the path has to decide.
    EXPECT_EQ(skip_data_dir_filter(std::filesystem::path("/x") / std::string(c.name)), c.keep);
  }
}

}  // namespace
}  // namespace tovik
