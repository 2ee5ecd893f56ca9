// Workspace rows: resolving source paths, creating workspaces with their data folders, reading rows back.
#include "workspace/registry_rows.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fs.hpp"
#include "core/uuid.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

using testing_support::TempFolder;
namespace fs = std::filesystem;

// The parent folders come first because an ofstream does not create missing directories. The
// stream is a temporary, so the file is flushed and closed when the statement ends, before a test
// looks at it.
void touch(const fs::path& path, std::string_view text = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Stores the path text exactly as given, without resolving it. That lets the tests use it both for
// input and, with an already canonical path, for the expected stored source.
WorkspaceSource folder(const fs::path& p) {
  return WorkspaceSource{SourceKind::folder, p.string(), {}};
}
WorkspaceSource files(std::vector<std::string> paths) {
  return WorkspaceSource{SourceKind::files, {}, std::move(paths)};
}

// Gives each test its own registry under a temporary folder, next to a small document tree: a.md,
// b.txt and an empty "sub" that makes spellings such as "sub/.." resolvable. Tests go through
// create() to exercise the real creation path, and through exec() to put rows or triggers into the
// database that creation itself would not produce.
class RegistryRowsTest : public ::testing::Test {
 protected:
  // The config folder is not made here, since open_workspace_registry creates it. A fatal
  // assertion in SetUp makes GoogleTest skip the test body, so tests can dereference manager_
  // without checking it again.
  void SetUp() override {
    config_ = tmp_.path() / "config";
    docs_ = tmp_.path() / "docs";
    fs::create_directories(docs_ / "sub");
    touch(docs_ / "a.md");
    touch(docs_ / "b.txt");
    auto opened = open_workspace_registry(config_);
    ASSERT_TRUE(opened.has_value()) << app_error_fmt(opened.error());
    manager_ = std::move(*opened);
  }

  // Fixes the retrieval settings so that tests vary only sources and name. The values embeddings,
  // "openai", "m" and 3 reappear in the JSON expected by CreateMakesRowDataFolderReadmeAndIndex,
  // so change both together. The Result is returned unchecked because several tests expect a
  // failure and inspect its error.
  Result<Workspace> create(std::vector<WorkspaceSource> sources, std::string_view name = "Docs") {
    return create_workspace_record(*manager_, name, sources, RetrievalMode::embeddings, "openai", "m", 3);
  }

  // Counts the direct entries of the "workspaces" folder. The iterator throws if that folder does
  // not exist, so a count of 0 means it is present and empty; opening the registry creates it.
  std::size_t data_folder_count() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(config_ / "workspaces")) ++n;
    return n;
  }

  void exec(const std::string& sql) {
    // ASSERT_TRUE returns from the lambda, not from the test. A failing statement is therefore
    // recorded with its SQL text, but the calling test carries on.
    manager_->with_connection([&](SqliteConnection& db) { ASSERT_TRUE(db.exec(sql).has_value()) << sql; });
  }

  // Members are destroyed in reverse order of declaration, so manager_ gives up its reference to
  // the registry before tmp_ goes away. Keep tmp_ first.
  TempFolder tmp_;
  fs::path config_;
  fs::path docs_;
  std::shared_ptr<WorkspaceManager> manager_;
};

TEST_F(RegistryRowsTest, ResolveSourcePathGivesCanonicalTextOrTheNamedError) {
  fs::create_symlink(docs_, tmp_.path() / "link-to-docs");
  // The expected text comes from fs::canonical and not from docs_ itself, because the temporary
  // folder may be reached through links of its own.
  const std::string canon = fs::canonical(docs_).string();
  struct Case {
    std::string text;
    SourcePathKind kind;
    std::string want;  // the display text, or the error message
    bool ok;
  };
  // Three spellings of the same folder (direct, through "sub/..", and through a link) must give
  // one canonical text. Errors, in contrast, quote the path as the caller wrote it. The kind must
  // match as well: a.md exists but is refused as a folder, and docs is refused as a file.
  const Case cases[] = {
      {docs_.string(), SourcePathKind::folder, canon, true},
      {(docs_ / "sub" / "..").string(), SourcePathKind::folder, canon, true},
      {(tmp_.path() / "link-to-docs").string(), SourcePathKind::folder, canon, true},
      {(docs_ / "a.md").string(), SourcePathKind::file, canon + "/a.md", true},
      {(docs_ / "missing").string(), SourcePathKind::folder,
       "invalid path: " + (docs_ / "missing").string() + " is not a directory", false},
      {(docs_ / "a.md").string(), SourcePathKind::folder,
       "invalid path: " + (docs_ / "a.md").string() + " is not a directory", false},
      {docs_.string(), SourcePathKind::file,
       "invalid path: " + docs_.string() + " is not a file (was it moved or deleted?)", false},
      {"", SourcePathKind::file, "invalid path:  is not an absolute path", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = resolve_source_path(c.text, c.kind);
    // This has to be fatal: the branches below read either the value or the error, and reading the
    // one that is not there is invalid.
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*got, c.want);
    } else {
      EXPECT_EQ(got.error().kind(), ErrorKind::invalid_path);
      EXPECT_EQ(app_error_fmt(got.error()), c.want);
    }
  }
}

// What no user means as documents: the root (everything), the system's own folders and their contents,
// however they are reached, and paths relative to the program's working folder.
TEST_F(RegistryRowsTest, ResolveSourcePathRefusesSystemFoldersAndRelativePaths) {
  // The links have harmless names inside the temporary folder, so they are refused only if the
  // target is judged and not the spelling.
  fs::create_symlink("/etc", tmp_.path() / "link-to-etc");
  fs::create_symlink("/", tmp_.path() / "link-to-root");
  // Shared ending of the refusals for the root and for system folders. The relative paths at the
  // end of the table get a different message without it.
  const std::string tail = ", not a folder of documents; pick your own folder or files";
  struct Case {
    std::string text;
    SourcePathKind kind;
    std::string message;
  };
  // The message joins two views of a path: the text as given, then what it resolves to. "/proc/.."
  // is reported under that spelling but recognised as the root, and link-to-etc is reported as the
  // system folder /etc. A system folder itself reads "is the system folder", while something below
  // it, such as /proc/self, reads "is inside".
  const Case cases[] = {
      {"/", SourcePathKind::folder, "/ is the root folder" + tail},
      {"/proc/..", SourcePathKind::folder, "/proc/.. is the root folder" + tail},
      {(tmp_.path() / "link-to-root").string(), SourcePathKind::folder,
       (tmp_.path() / "link-to-root").string() + " is the root folder" + tail},
      {"/proc", SourcePathKind::folder, "/proc is the system folder /proc" + tail},
      {"/proc/self", SourcePathKind::folder, "/proc/self is inside the system folder /proc" + tail},
      {"/proc/self/status", SourcePathKind::file,
       "/proc/self/status is inside the system folder /proc" + tail},
      {"/sys", SourcePathKind::folder, "/sys is the system folder /sys" + tail},
      {"/dev", SourcePathKind::folder, "/dev is the system folder /dev" + tail},
      {"/run", SourcePathKind::folder, "/run is the system folder /run" + tail},
      {"/etc", SourcePathKind::folder, "/etc is the system folder /etc" + tail},
      {"/etc/passwd", SourcePathKind::file, "/etc/passwd is inside the system folder /etc" + tail},
      {(tmp_.path() / "link-to-etc").string(), SourcePathKind::folder,
       (tmp_.path() / "link-to-etc").string() + " is the system folder /etc" + tail},
      {"docs", SourcePathKind::folder, "docs is not an absolute path"},
      {"./a.md", SourcePathKind::file, "./a.md is not an absolute path"},
      {"../..", SourcePathKind::folder, "../.. is not an absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = resolve_source_path(c.text, c.kind);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind(), ErrorKind::invalid_path);
    EXPECT_EQ(app_error_fmt(got.error()), "invalid path: " + c.message);
  }
  // A workspace is not made of them either, and nothing is left behind.
  auto made = create({folder("/")}, "Everything");
  ASSERT_FALSE(made.has_value());
  // Passes when the folder is absent as well as when it is empty. The exists() test must come
  // first, since is_empty() throws for a missing path.
  EXPECT_FALSE(fs::exists(config_ / "workspaces") && !fs::is_empty(config_ / "workspaces"));
  // Folders with such names elsewhere are ordinary folders.
  fs::create_directories(docs_ / "etc" / "proc");
  // The match is on the resolved path from the root, not on component names, so docs/etc/proc is
  // accepted.
  EXPECT_TRUE(resolve_source_path((docs_ / "etc" / "proc").string(), SourcePathKind::folder).has_value());
}

TEST_F(RegistryRowsTest, ResolveSourcePathRefusesAPathThatIsNotUtf8) {
  // The byte E9 starts a three-byte sequence in UTF-8, and nothing follows it here, so the name is
  // not valid UTF-8.
  const fs::path odd = tmp_.path() / std::string("caf\xE9");
  // The folder really exists, so the refusal below can't be mistaken for that of a missing folder.
  fs::create_directories(odd);
  auto got = resolve_source_path(odd.string(), SourcePathKind::folder);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), ErrorKind::invalid_path);
}

TEST_F(RegistryRowsTest, CreateMakesRowDataFolderReadmeAndIndex) {
  auto ws = create({folder(docs_)}, "Docs");
  ASSERT_TRUE(ws.has_value()) << app_error_fmt(ws.error());
  EXPECT_TRUE(is_uuid(ws->id));
  const fs::path dir = config_ / "workspaces" / ws->id;
  EXPECT_EQ(ws->data_dir, dir.string());
  auto readme = read_file_bytes(dir / "README.txt");
  ASSERT_TRUE(readme.has_value());
  EXPECT_EQ(*readme, kDataDirReadme);
  // The comparison above uses the same constant as the code under test and would follow an edit of
  // the text. The fixed size makes a change of length show up.
  EXPECT_EQ(readme->size(), 125u);
  EXPECT_TRUE(fs::exists(dir / "index.sqlite"));

  auto read = get_workspace(*manager_, ws->id);
  ASSERT_TRUE(read.has_value());
  // Comparing the JSON texts checks every serialised field in one go, including created_at, whose
  // value the test can't know beforehand.
  EXPECT_EQ(to_json_text(workspace_to_json(*read)), to_json_text(workspace_to_json(*ws)));
  const std::string json = to_json_text(workspace_to_json(*read));
  // The expected text pins field order and spelling and stops just before the value of created_at,
  // which depends on the clock. The source path is in canonical form, while data_dir is built from
  // the config folder as it was passed in.
  const std::string prefix =
      R"({"id":")" + ws->id + R"(","name":"Docs","sources":[{"kind":"folder","path":")" +
      fs::canonical(docs_).string() + R"("}],"data_dir":")" + dir.string() +
      R"(","retrieval_mode":"embeddings","embedding_provider":"openai","embedding_model":"m",)"
      R"("embedding_dim":3,"created_at":)";
  EXPECT_EQ(json.substr(0, prefix.size()), prefix);
}

TEST_F(RegistryRowsTest, CreateKeepsFolderDuplicatesButMergesFilesWithinOneEntry) {
  const std::string a = (docs_ / "a.md").string();
  const std::string a_other_spelling = (docs_ / "sub" / ".." / "a.md").string();
  const std::string b = (docs_ / "b.txt").string();
  // Five entries go in and four come out: the empty files entry is dropped. Within the third
  // entry, a.md and its "sub/.." spelling resolve to the same text and are merged, and the result
  // is sorted, so b, a, a becomes a.md, b.txt. Nothing is merged across entries, so the repeated
  // folder and the later entry with a.md both stay.
  auto ws = create({folder(docs_), folder(docs_), files({b, a, a_other_spelling}), files({}), files({a})});
  ASSERT_TRUE(ws.has_value()) << app_error_fmt(ws.error());
  const std::string canon = fs::canonical(docs_).string();
  ASSERT_EQ(ws->sources.size(), 4u);
  EXPECT_EQ(ws->sources[0], folder(canon));
  EXPECT_EQ(ws->sources[1], folder(canon));
  EXPECT_EQ(ws->sources[2], files({canon + "/a.md", canon + "/b.txt"}));
  EXPECT_EQ(ws->sources[3], files({canon + "/a.md"}));
}

TEST_F(RegistryRowsTest, CreateFailuresLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::vector<WorkspaceSource> sources;
    std::string message;
  };
  const std::string missing = (docs_ / "missing.md").string();
  // An empty list and a list whose entries are all empty give different messages. In the last case
  // a valid folder comes before the missing file, which shows that one bad source refuses the
  // whole request and does not just get skipped.
  const Case cases[] = {
      {"no sources",
       {},
       "invalid path: workspace needs at least one source \u2014 pick a folder or some files"},
      {"only empty files entries",
       {files({}), files({})},
       "invalid path: no usable sources \u2014 every entry was empty"},
      {"missing file after a good folder",
       {folder(docs_), files({missing})},
       "invalid path: " + missing + " is not a file (was it moved or deleted?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ws = create(c.sources);
    ASSERT_FALSE(ws.has_value());
    EXPECT_EQ(app_error_fmt(ws.error()), c.message);
  }
  // All cases share one registry, so a row or folder left by an earlier case is still visible
  // here.
  auto all = list_workspace_records(*manager_);
  ASSERT_TRUE(all.has_value());
  EXPECT_TRUE(all->empty());
  EXPECT_EQ(data_folder_count(), 0u);
}

TEST_F(RegistryRowsTest, CreateRemovesItsDataFolderWhenTheRowCannotBeInserted) {
  // The trigger aborts the insert inside SQLite while the sources themselves are valid. The
  // failure thus comes at the row, and the error kind is sqlite and not invalid_path.
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON workspaces BEGIN SELECT RAISE(ABORT, 'registry refused'); END");
  auto ws = create({folder(docs_)});
  ASSERT_FALSE(ws.has_value());
  EXPECT_EQ(ws.error().kind(), ErrorKind::sqlite);
  EXPECT_EQ(data_folder_count(), 0u);
}

TEST_F(RegistryRowsTest, ListingIsNewestFirstAndLookupIsExact) {
  // The rows go in with times 100, 300, 200, so neither insertion order nor its reverse gives the
  // expected new, mid, old. Columns left out of the statement take their table defaults.
  exec(
      "INSERT INTO workspaces (id, name, embedding_provider, embedding_model, embedding_dim, created_at) "
      "VALUES "
      "('aaaaaaaa-0000-4000-8000-000000000001', 'old', '', '', 0, 100), "
      "('aaaaaaaa-0000-4000-8000-000000000003', 'new', '', '', 0, 300), "
      "('aaaaaaaa-0000-4000-8000-000000000002', 'mid', '', '', 0, 200)");
  auto all = list_workspace_records(*manager_);
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].name, "new");
  EXPECT_EQ((*all)[1].name, "mid");
  EXPECT_EQ((*all)[2].name, "old");

  // The same UUID in upper case is not found: ids are compared as exact text, and the error
  // repeats the id as it was asked for.
  auto upper = get_workspace(*manager_, "AAAAAAAA-0000-4000-8000-000000000001");
  ASSERT_FALSE(upper.has_value());
  EXPECT_EQ(app_error_fmt(upper.error()), "workspace not found: AAAAAAAA-0000-4000-8000-000000000001");
}

TEST_F(RegistryRowsTest, UnreadableSourcesAndModesReadLeniently) {
  struct Case {
    const char* sources;
    const char* mode;
    std::size_t want_sources;
    RetrievalMode want_mode;
  };
  // Sources are all or nothing. The unknown kind "web" also discards the valid folder "/a" beside
  // it, and text after a complete array discards the array. The mode is judged separately, so
  // "full_context" survives broken sources. Its spelling must match exactly: "Full_Context" and
  // "other" both read as embeddings.
  const Case cases[] = {
      {"[]", "full_context", 0, RetrievalMode::full_context},
      {"not json", "embeddings", 0, RetrievalMode::embeddings},
      {R"([{"kind":"folder","path":"/a"},{"kind":"web","path":"/b"}])", "Full_Context", 0,
       RetrievalMode::embeddings},
      {R"([{"kind":"folder"}])", "", 0, RetrievalMode::embeddings},
      {R"([{"kind":"folder","path":"/a"}] x)", "full_context", 0, RetrievalMode::full_context},
      {R"([{"kind":"folder","path":"/a"},{"kind":"files","paths":["/b"]}])", "other", 2,
       RetrievalMode::embeddings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sources);
    // Each case inserts the same id 'w', so the previous row has to go first.
    exec("DELETE FROM workspaces");
    manager_->with_connection([&](SqliteConnection& db) {
      auto stmt = db.prepare(
          "INSERT INTO workspaces (id, name, sources, retrieval_mode, embedding_provider, embedding_model, "
          "embedding_dim, created_at) VALUES ('w', 'n', ?1, ?2, '', '', 0, 1)");
      ASSERT_TRUE(stmt.has_value());
      ASSERT_TRUE(stmt->bind(1, std::string_view(c.sources)).has_value());
      ASSERT_TRUE(stmt->bind(2, std::string_view(c.mode)).has_value());
      ASSERT_TRUE(stmt->run().has_value());
    });
    auto ws = get_workspace(*manager_, "w");
    ASSERT_TRUE(ws.has_value());
    EXPECT_EQ(ws->sources.size(), c.want_sources);
    EXPECT_EQ(ws->retrieval_mode, c.want_mode);
  }
}

TEST_F(RegistryRowsTest, ARowWithAValueOfTheWrongTypeFailsTheRead) {
  // SQLite keeps text that does not look like a number as text even in an INTEGER column, so this
  // insert succeeds and the wrong type is noticed only when the row is read.
  exec(
      "INSERT INTO workspaces (id, name, embedding_provider, embedding_model, embedding_dim, created_at) "
      "VALUES "
      "('w', 'n', '', '', 'wide', 1)");
  auto ws = get_workspace(*manager_, "w");
  ASSERT_FALSE(ws.has_value());
  EXPECT_EQ(ws.error().kind(), ErrorKind::sqlite);
  // One unreadable row fails the whole listing; it is not skipped.
  auto all = list_workspace_records(*manager_);
  ASSERT_FALSE(all.has_value());
  EXPECT_EQ(all.error().kind(), ErrorKind::sqlite);
}

TEST_F(RegistryRowsTest, UpdateAndDeleteSucceedForUnknownIds) {
  // An UPDATE or DELETE that matches no row is not an error in SQL, so success from these calls
  // does not tell a caller that the workspace existed.
  EXPECT_TRUE(update_workspace_sources(*manager_, "nobody", "[]").has_value());
  EXPECT_TRUE(delete_workspace_record(*manager_, "nobody").has_value());
}

TEST_F(RegistryRowsTest, DataPathIsTheNativeFolderForOwnWorkspacesAndTheStoredTextOtherwise) {
  auto ws = create({folder(docs_)});
  ASSERT_TRUE(ws.has_value());
  EXPECT_EQ(workspace_data_path(*manager_, *ws), config_ / "workspaces" / ws->id);
  // Only this copy changes and the registry row does not, so the result below follows from the
  // record passed in and not from a fresh lookup by id.
  Workspace migrated = *ws;
  migrated.data_dir = (docs_ / ".tovik").string();
  EXPECT_EQ(workspace_data_path(*manager_, migrated), docs_ / ".tovik");
}

// A registry in the old single-folder layout: after opening, the row reads as a workspace with one
// folder source and its ".tovik" data folder inside that source, which is where its index is opened.
TEST(RegistryRowsMigrationTest, CarriedOverRowReadsWithItsFolderAndTovikDataPath) {
  // Uses no fixture, because the old database file has to be in place before the registry is
  // opened for the first time.
  TempFolder tmp;
  const fs::path config = tmp.path() / "config";
  const fs::path root = tmp.path() / "old docs";
  fs::create_directories(config);
  fs::create_directories(root);
  {
    // The enclosing block closes this connection before open_workspace_registry opens the same
    // file.
    auto db = SqliteConnection::open(config / "workspaces.sqlite");
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(
        db->exec("CREATE TABLE workspaces (id TEXT PRIMARY KEY, name TEXT NOT NULL, root_path TEXT NOT NULL, "
                 "embedding_provider TEXT NOT NULL, embedding_model TEXT NOT NULL, embedding_dim INTEGER "
                 "NOT NULL, created_at INTEGER NOT NULL)")
            .has_value());
    // Without a column list the values must follow the order of the CREATE TABLE above, with
    // root_path third.
    auto stmt = db->prepare("INSERT INTO workspaces VALUES ('w1', 'Old', ?1, 'openai', 'm', 1536, 5)");
    ASSERT_TRUE(stmt.has_value());
    // A named string keeps the bytes behind the bound view alive until run() has finished.
    const std::string root_text = root.string();
    ASSERT_TRUE(stmt->bind(1, std::string_view(root_text)).has_value());
    ASSERT_TRUE(stmt->run().has_value());
  }
  auto manager = open_workspace_registry(config);
  ASSERT_TRUE(manager.has_value()) << app_error_fmt(manager.error());
  auto ws = get_workspace(**manager, "w1");
  ASSERT_TRUE(ws.has_value()) << app_error_fmt(ws.error());
  ASSERT_EQ(ws->sources.size(), 1u);
  // The old root_path text is carried over as it was stored, so it is compared with root and not
  // with its canonical form.
  EXPECT_EQ(ws->sources[0], folder(root));
  EXPECT_EQ(ws->data_dir, (root / ".tovik").string());
  // The old layout has no mode column; migrated rows get embeddings.
  EXPECT_EQ(ws->retrieval_mode, RetrievalMode::embeddings);
  EXPECT_EQ(ws->embedding_dim, 1536u);
  EXPECT_EQ(workspace_data_path(**manager, *ws), root / ".tovik");
}

}  // namespace
}  // namespace tovik
