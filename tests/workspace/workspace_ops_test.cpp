// Adding sources to a workspace (merge rules, one lock from read to write) and deleting a workspace with
// its data folder.
#include "workspace/workspace_ops.hpp"

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "workspace/registry_rows.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

using testing_support::TempFolder;
namespace fs = std::filesystem;

// The file list stays empty and the path is kept exactly as given, so a test that expects a
// resolved path has to pass the canonical one itself.
WorkspaceSource folder(const std::string& p) {
  return WorkspaceSource{SourceKind::folder, p, {}};
}
// The order of the paths is kept, with no sorting here, so expected values have to be written
// already sorted.
WorkspaceSource files(std::vector<std::string> paths) {
  return WorkspaceSource{SourceKind::files, {}, std::move(paths)};
}

// The merge is tested on plain values with made-up paths, so nothing here has to exist on disk.
TEST(MergeSourcesTest, AppliesFolderAndFileRules) {
  struct Case {
    const char* name;
    std::vector<WorkspaceSource> current;
    ResolvedAdditions add;
    std::vector<WorkspaceSource> want;
  };
  // In the third case "/x.md" is already listed by the later files source, so it is skipped, and
  // only "/b.md" joins "/q.md" in the first one, which is then sorted. In the first case "/a" is
  // already present and the second "/b" is a repeat, leaving "/b" and "/c" in the order they were
  // first named. In the last, 'B' (0x42) sorts before 'a' (0x61) and 'b' (0x62).
  const Case cases[] = {
      {"new folders go to the end once each",
       {folder("/a")},
       {{"/b", "/a", "/c", "/b"}, {}},
       {folder("/a"), folder("/b"), folder("/c")}},
      {"files without a files source make one at the end, sorted",
       {folder("/a")},
       {{}, {"/z.md", "/m.md", "/z.md"}},
       {folder("/a"), files({"/m.md", "/z.md"})}},
      {"files extend only the first files source",
       {files({"/q.md"}), folder("/a"), files({"/x.md"})},
       {{}, {"/x.md", "/b.md"}},
       {files({"/b.md", "/q.md"}), folder("/a"), files({"/x.md"})}},
      {"nothing new leaves the list equal",
       {folder("/a"), files({"/x.md"})},
       {{"/a"}, {"/x.md"}},
       {folder("/a"), files({"/x.md"})}},
      {"byte-wise order puts capitals first", {}, {{}, {"/b", "/B", "/a"}}, {files({"/B", "/a", "/b"})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(merge_sources(c.current, c.add), c.want);
  }
}

// Gives each test its own registry and one workspace whose only source is a documents folder
// holding a.md and b.md. Configuration and documents are siblings, so removing data under one can
// be checked against the other.
class WorkspaceOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = tmp_.path() / "config";
    docs_ = tmp_.path() / "docs";
    fs::create_directories(docs_);
    std::ofstream(docs_ / "a.md") << "a";
    std::ofstream(docs_ / "b.md") << "b";
    // Needs the folder to exist already, since canonical() throws on a missing path. Stored
    // sources are compared with this form, which can differ from docs_ when the temporary
    // directory is reached through a link.
    canon_docs_ = fs::canonical(docs_).string();
    auto opened = open_workspace_registry(config_);
    ASSERT_TRUE(opened.has_value());
    manager_ = std::move(*opened);
    auto ws = create_workspace_record(*manager_, "Docs", {folder(docs_.string())},
                                      RetrievalMode::full_context, "", "", 0);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can dereference
    // manager_ and use ws_.id without checking.
    ASSERT_TRUE(ws.has_value()) << app_error_fmt(ws.error());
    ws_ = std::move(*ws);
  }

  // Reads the row back from the registry, so a test can tell what was stored from what a call
  // merely returned. A failed lookup is recorded as a non-fatal failure and yields an empty list,
  // because ASSERT macros cannot be used in a function that returns a value.
  std::vector<WorkspaceSource> stored_sources() {
    auto ws = get_workspace(*manager_, ws_.id);
    EXPECT_TRUE(ws.has_value());
    return ws ? ws->sources : std::vector<WorkspaceSource>{};
  }

  // Declared first so that it is destroyed last: the fixture lets go of manager_ before the folder
  // beneath it is removed.
  TempFolder tmp_;
  fs::path config_;
  fs::path docs_;
  std::string canon_docs_;
  std::shared_ptr<WorkspaceManager> manager_;
  // The workspace as it was created. Later calls do not update it, so it serves as the "before"
  // value in comparisons.
  Workspace ws_;
};

TEST_F(WorkspaceOpsTest, AddingAFolderInAnotherSpellingChangesNothing) {
  // "sub" has to exist for "sub/.." to resolve on disk back to the documents folder.
  fs::create_directories(docs_ / "sub");
  auto ws = add_sources_to_workspace(*manager_, ws_.id, {folder((docs_ / "sub" / "..").string())});
  ASSERT_TRUE(ws.has_value()) << app_error_fmt(ws.error());
  EXPECT_EQ(ws->sources, ws_.sources);
  EXPECT_EQ(stored_sources(), ws_.sources);
}

TEST_F(WorkspaceOpsTest, AddedFilesAreStoredAndReturned) {
  // Two separate files sources, given in reverse order, end up as one sorted files source after
  // the existing folder.
  auto ws = add_sources_to_workspace(
      *manager_, ws_.id, {files({(docs_ / "b.md").string()}), files({(docs_ / "a.md").string()})});
  ASSERT_TRUE(ws.has_value()) << app_error_fmt(ws.error());
  const std::vector<WorkspaceSource> want = {folder(canon_docs_),
                                             files({canon_docs_ + "/a.md", canon_docs_ + "/b.md"})};
  EXPECT_EQ(ws->sources, want);
  EXPECT_EQ(stored_sources(), want);
  EXPECT_EQ(ws->name, "Docs");
}

TEST_F(WorkspaceOpsTest, AddFailuresNameTheRightFaultAndStoreNothing) {
  const std::string missing = (docs_ / "gone.md").string();
  struct Case {
    const char* name;
    std::string id;
    std::vector<WorkspaceSource> sources;
    std::string message;
  };
  // The cases also fix the order of the checks: an empty list is reported even for an unknown id,
  // and an unknown id even when the path is bad. Path messages repeat the path as the caller wrote
  // it, not its canonical form.
  const Case cases[] = {
      {"empty list before the id is looked up",
       "unknown",
       {},
       "invalid path: no sources to add \u2014 pick at least one folder or some files"},
      {"unknown id ahead of a bad path", "unknown", {files({missing})}, "workspace not found: unknown"},
      {"one good and one missing path",
       ws_.id,
       {files({(docs_ / "a.md").string(), missing})},
       "invalid path: " + missing + " is not a file (was it moved or deleted?)"},
      {"a file given as a folder",
       ws_.id,
       {folder((docs_ / "a.md").string())},
       "invalid path: " + (docs_ / "a.md").string() + " is not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ws = add_sources_to_workspace(*manager_, c.id, c.sources);
    ASSERT_FALSE(ws.has_value());
    EXPECT_EQ(app_error_fmt(ws.error()), c.message);
    // The cases share one workspace, so this also shows that the good path beside a missing one
    // was not stored.
    EXPECT_EQ(stored_sources(), ws_.sources);
  }
}

// Each thread adds its own folder; holding the registry lock from read to write keeps every addition.
TEST_F(WorkspaceOpsTest, ConcurrentAdditionsAllLand) {
  constexpr int kThreads = 8;
  std::vector<std::string> folders;
  for (int i = 0; i < kThreads; ++i) {
    const fs::path p = tmp_.path() / ("extra" + std::to_string(i));
    fs::create_directories(p);
    folders.push_back(p.string());
  }
  std::vector<std::thread> threads;
  std::vector<bool> ok(kThreads, false);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back(
        [&, i] { ok[i] = add_sources_to_workspace(*manager_, ws_.id, {folder(folders[i])}).has_value(); });
  }
  // All threads have to finish before the stored list is read, or late additions would be missed.
  for (auto& t : threads) t.join();
  for (bool b : ok) EXPECT_TRUE(b);
  const auto stored = stored_sources();
  // Eight added folders plus the documents folder from SetUp make 9.
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(kThreads + 1));
  // The threads finish in no fixed order, so each folder is searched for instead of comparing
  // whole lists.
  for (const std::string& f : folders) {
    const std::string canon = fs::canonical(f).string();
    EXPECT_NE(std::find(stored.begin(), stored.end(), folder(canon)), stored.end()) << canon;
  }
}

TEST_F(WorkspaceOpsTest, DeleteWithIndexRemovesDataFolderAndRow) {
  const fs::path dir = config_ / "workspaces" / ws_.id;
  // Confirms that the index was there beforehand; otherwise the check after the delete would prove
  // nothing.
  ASSERT_TRUE(fs::exists(dir / "index.sqlite"));
  ASSERT_TRUE(delete_workspace_entry(*manager_, ws_.id, true).has_value());
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(get_workspace(*manager_, ws_.id).error().kind(), ErrorKind::workspace_not_found);
  // Deleting a workspace must never touch the user's own documents.
  EXPECT_TRUE(fs::exists(docs_ / "a.md"));
}

// With the last argument false only the registry row goes, and the index file stays on disk.
TEST_F(WorkspaceOpsTest, DeleteWithoutIndexKeepsDataFolder) {
  const fs::path dir = config_ / "workspaces" / ws_.id;
  ASSERT_TRUE(delete_workspace_entry(*manager_, ws_.id, false).has_value());
  EXPECT_TRUE(fs::exists(dir / "index.sqlite"));
  EXPECT_EQ(get_workspace(*manager_, ws_.id).error().kind(), ErrorKind::workspace_not_found);
}

TEST_F(WorkspaceOpsTest, DeleteOfUnknownIdIsNotFound) {
  auto deleted = delete_workspace_entry(*manager_, "nope", true);
  ASSERT_FALSE(deleted.has_value());
  EXPECT_EQ(app_error_fmt(deleted.error()), "workspace not found: nope");
}

TEST_F(WorkspaceOpsTest, DeleteSkipsADataFolderThatIsAlreadyGone) {
  fs::remove_all(config_ / "workspaces" / ws_.id);
  EXPECT_TRUE(delete_workspace_entry(*manager_, ws_.id, true).has_value());
}

// A row whose data folder is anything but its own folder or a ".tovik" folder never gets it removed.
TEST_F(WorkspaceOpsTest, DeleteRefusesForeignDataFoldersAndKeepsTheRow) {
  struct Case {
    const char* name;
    std::string data_dir;
  };
  // Sits beside this workspace's own folder, so the right parent alone must not be enough to
  // permit removal.
  const fs::path other_ws = config_ / "workspaces" / "aaaaaaaa-0000-4000-8000-00000000000f";
  fs::create_directories(other_ws);
  const Case cases[] = {
      {"the documents folder itself", docs_.string()}, {"another workspace's folder", other_ws.string()},
      {"the configuration folder", config_.string()},  {"a relative .tovik", ".tovik"},
      {"a file", (docs_ / "a.md").string()},
  };
  // One row serves every case. That works because each refused delete leaves it in place for the
  // next UPDATE.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The path is written straight into the row. A failed ASSERT in here leaves only the lambda,
    // not the test.
    manager_->with_connection([&](SqliteConnection& db) {
      auto stmt = db.prepare("UPDATE workspaces SET data_dir = ?1 WHERE id = ?2");
      ASSERT_TRUE(stmt.has_value());
      ASSERT_TRUE(stmt->bind(1, std::string_view(c.data_dir)).has_value());
      ASSERT_TRUE(stmt->bind(2, std::string_view(ws_.id)).has_value());
      ASSERT_TRUE(stmt->run().has_value());
    });
    // Created so that the path names a real folder and the refusal cannot be put down to its
    // absence. It is removed again before the assertions, which may end the test early.
    if (c.data_dir == ".tovik") fs::create_directories(".tovik");
    auto deleted = delete_workspace_entry(*manager_, ws_.id, true);
    if (c.data_dir == ".tovik") fs::remove_all(".tovik");
    ASSERT_FALSE(deleted.has_value());
    EXPECT_EQ(deleted.error().kind(), ErrorKind::invalid_path);
    EXPECT_TRUE(get_workspace(*manager_, ws_.id).has_value());
  }
  EXPECT_TRUE(fs::exists(docs_ / "a.md"));
  EXPECT_TRUE(fs::exists(other_ws));
  EXPECT_TRUE(fs::exists(config_ / "workspaces.sqlite"));
}

TEST_F(WorkspaceOpsTest, DeleteRemovesALinkedDataFolderAsALinkOnly) {
  const fs::path dir = config_ / "workspaces" / ws_.id;
  const fs::path elsewhere = tmp_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "keep.txt") << "keep";
  // The real folder has to go first, because a link cannot be created under a name that is taken.
  fs::remove_all(dir);
  fs::create_directory_symlink(elsewhere, dir);
  ASSERT_TRUE(delete_workspace_entry(*manager_, ws_.id, true).has_value());
  // symlink_status looks at the link itself, whereas a plain exists(dir) would follow it to the
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir)));
  EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
}

// Here the data folder lies inside the documents folder. Unlike the refused relative ".tovik", its
// path is absolute, so the delete goes ahead and must stop at that subfolder.
TEST_F(WorkspaceOpsTest, DeleteOfACarriedOverWorkspaceRemovesOnlyItsTovikFolder) {
  fs::create_directories(docs_ / ".tovik");
  std::ofstream(docs_ / ".tovik" / "index.sqlite") << "";
  manager_->with_connection([&](SqliteConnection& db) {
    auto stmt = db.prepare("UPDATE workspaces SET data_dir = ?1 WHERE id = ?2");
    ASSERT_TRUE(stmt.has_value());
    const std::string dir = (docs_ / ".tovik").string();
    ASSERT_TRUE(stmt->bind(1, std::string_view(dir)).has_value());
    ASSERT_TRUE(stmt->bind(2, std::string_view(ws_.id)).has_value());
    ASSERT_TRUE(stmt->run().has_value());
  });
  ASSERT_TRUE(delete_workspace_entry(*manager_, ws_.id, true).has_value());
  EXPECT_FALSE(fs::exists(docs_ / ".tovik"));
  EXPECT_TRUE(fs::exists(docs_ / "a.md"));
  EXPECT_TRUE(fs::exists(docs_ / "b.md"));
}

}  // namespace
}  // namespace tovik
