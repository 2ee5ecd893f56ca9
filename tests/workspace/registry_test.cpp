// Opening the workspace registry: a fresh folder, reopening, and the migration of the old layout
// (one "root_path" column) on a real database file.
#include "workspace/registry.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/sqlite.hpp"
#include "workspace/source.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

using testing_support::TempFolder;

std::vector<std::string> column_names(SqliteConnection& db) {
  auto stmt = db.prepare("PRAGMA table_info(workspaces)");
  EXPECT_TRUE(stmt.has_value());
  std::vector<std::string> names;
  while (stmt) {
    auto row = stmt->step();
    // The first test catches an error from step(), the second the normal end of the rows.
    if (!row || !*row) break;
    names.push_back(stmt->column_text(1));
  }
  return names;
}

// The order counts, because whole vectors are compared. Both a fresh table and a migrated one are
// held to this list, so a new column has to land in the same place on both routes.
const std::vector<std::string> kColumns = {"id",
                                           "name",
                                           "sources",
                                           "data_dir",
                                           "retrieval_mode",
                                           "embedding_provider",
                                           "embedding_model",
                                           "embedding_dim",
                                           "created_at"};

TEST(RegistryTest, FreshFolderGetsTableIndexAndWorkspacesFolder) {
  TempFolder dir;
  // Neither "deep" nor "tovik" exists yet, so opening has to create more than one level.
  const auto config = dir.path() / "deep" / "tovik";
  auto manager = open_workspace_registry(config);
  ASSERT_TRUE(manager.has_value()) << app_error_fmt(manager.error());
  EXPECT_EQ((*manager)->config_dir(), config);
  EXPECT_TRUE(std::filesystem::is_regular_file(config / "workspaces.sqlite"));
  EXPECT_TRUE(std::filesystem::is_directory(config / "workspaces"));

  (*manager)->with_connection([](SqliteConnection& db) {
    EXPECT_EQ(column_names(db), kColumns);
    // sqlite_master holds one row for each schema object. step() yields true when a row was found,
    // so no column has to be read.
    auto index = db.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'idx_workspaces_created_at'");
    ASSERT_TRUE(index.has_value());
    auto found = index->step();
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(*found);
  });
}

TEST(RegistryTest, ReopeningKeepsRows) {
  TempFolder dir;
  {
    // The block ends the first manager's life before the folder is opened again, so the values
    // below are read back from disk.
    auto manager = open_workspace_registry(dir.path());
    ASSERT_TRUE(manager.has_value());
    (*manager)->with_connection([](SqliteConnection& db) {
      ASSERT_TRUE(db.exec(
          "INSERT INTO workspaces (id, name, sources, data_dir, retrieval_mode, embedding_provider, "
          "embedding_model, embedding_dim, created_at) VALUES ('w1', 'Docs', "
          "'[{\"kind\":\"folder\",\"path\":\"/d\"}]', '/c/w1', 'full_context', 'openai', 'm', 3, 7)"));
    });
  }
  auto again = open_workspace_registry(dir.path());
  ASSERT_TRUE(again.has_value()) << app_error_fmt(again.error());
  (*again)->with_connection([](SqliteConnection& db) {
    auto stmt = db.prepare("SELECT retrieval_mode, data_dir FROM workspaces WHERE id = 'w1'");
    ASSERT_TRUE(stmt.has_value());
    auto row = stmt->step();
    ASSERT_TRUE(row.has_value() && *row);
    // Both values differ from what a migration would fill in: the mode is not embeddings, and
    // '/c/w1' is not derived from the folder '/d'. Treating this current layout as an old one
    // would show here.
    EXPECT_EQ(stmt->column_text(0), "full_context");
    EXPECT_EQ(stmt->column_text(1), "/c/w1");
  });
}

TEST(RegistryTest, OldLayoutIsBackFilledAndRootPathDropped) {
  TempFolder dir;
  {
    auto db = SqliteConnection::open(dir.path() / "workspaces.sqlite");
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(db->exec(
        "CREATE TABLE workspaces (id TEXT PRIMARY KEY, name TEXT NOT NULL, root_path TEXT NOT NULL, "
        "embedding_provider TEXT NOT NULL, embedding_model TEXT NOT NULL, embedding_dim INTEGER NOT NULL, "
        "created_at INTEGER NOT NULL);"
        "INSERT INTO workspaces VALUES ('a', 'Plain', '/home/u/docs', 'openai', 'm1', 1536, 10);"
        "INSERT INTO workspaces VALUES ('b', 'Verbatim', '\\\\?\\C:\\Users\\u', 'ollama', 'm2', 768, 20);"
        "INSERT INTO workspaces VALUES ('c', 'Unc', '\\\\?\\UNC\\srv\\share', 'gemini', 'm3', 768, 30);"
        "INSERT INTO workspaces VALUES ('d', 'Quote''s: name', '/x/it''s: here', 'openai', 'm4', 3, 40);"));
  }
  auto manager = open_workspace_registry(dir.path());
  ASSERT_TRUE(manager.has_value()) << app_error_fmt(manager.error());

  struct Want {
    std::string id;
    std::string name;
    std::string folder;
    std::string data_dir;
    std::int64_t dim;
  };
  const Want wants[] = {
      {"a", "Plain", "/home/u/docs", "/home/u/docs/.tovik", 1536},
      {"b", "Verbatim", "C:\\Users\\u", "C:\\Users\\u/.tovik", 768},
      {"c", "Unc", "\\\\srv\\share", "\\\\srv\\share/.tovik", 768},
      {"d", "Quote's: name", "/x/it's: here", "/x/it's: here/.tovik", 3},
  };
  (*manager)->with_connection([&](SqliteConnection& db) {
    // Equality with the full list also proves that root_path is gone.
    EXPECT_EQ(column_names(db), kColumns);
    for (const Want& want : wants) {
      SCOPED_TRACE(want.id);
      auto stmt = db.prepare(
          "SELECT name, sources, data_dir, retrieval_mode, embedding_dim FROM workspaces WHERE id = ?1");
      ASSERT_TRUE(stmt.has_value());
      ASSERT_TRUE(stmt->bind(1, std::string_view(want.id)));
      auto row = stmt->step();
      ASSERT_TRUE(row.has_value() && *row);
      EXPECT_EQ(stmt->column_text(0), want.name);
      // The kind is left at its default, which is folder.
      WorkspaceSource folder;
      folder.path = want.folder;
      EXPECT_EQ(stmt->column_text(1), *sources_to_json({folder}));
      EXPECT_EQ(stmt->column_text(2), want.data_dir);
      EXPECT_EQ(stmt->column_text(3), "embeddings");
      EXPECT_EQ(stmt->column_int64(4), want.dim);
    }
    // The expected count of 1 stands for the index alone. If a workspaces_new table were left over
    // beside it, the count would be 2.
    auto index = db.prepare(
        "SELECT count(*) FROM sqlite_master WHERE name IN ('idx_workspaces_created_at', 'workspaces_new')");
    ASSERT_TRUE(index.has_value());
    ASSERT_TRUE(*index->step());
    EXPECT_EQ(index->column_int64(0), 1);
  });

  // A second start finds nothing left to migrate.
  manager->reset();
  auto again = open_workspace_registry(dir.path());
  ASSERT_TRUE(again.has_value()) << app_error_fmt(again.error());
}

TEST(RegistryTest, RowsAlreadyFilledKeepTheirSourcesDuringMigration) {
  TempFolder dir;
  {
    auto db = SqliteConnection::open(dir.path() / "workspaces.sqlite");
    ASSERT_TRUE(db.has_value());
    // A mixed layout: root_path is still there, but the newer columns exist and are partly filled.
    // The stored sources and data_dir differ from what '/old' would produce, so overwriting them
    // would be noticed. The mode column allows NULL here, and the row uses that.
    ASSERT_TRUE(db->exec(
        "CREATE TABLE workspaces (id TEXT PRIMARY KEY, name TEXT NOT NULL, root_path TEXT NOT NULL, "
        "sources TEXT NOT NULL DEFAULT '[]', data_dir TEXT NOT NULL DEFAULT '', retrieval_mode TEXT, "
        "embedding_provider TEXT NOT NULL, embedding_model TEXT NOT NULL, embedding_dim INTEGER NOT NULL, "
        "created_at INTEGER NOT NULL);"
        "INSERT INTO workspaces VALUES ('kept', 'K', '/old', '[{\"kind\":\"files\",\"paths\":[\"/f\"]}]', "
        "'/dd', "
        "NULL, 'openai', 'm', 3, 1);"));
  }
  auto manager = open_workspace_registry(dir.path());
  ASSERT_TRUE(manager.has_value()) << app_error_fmt(manager.error());
  (*manager)->with_connection([](SqliteConnection& db) {
    // No WHERE is needed, as the table has a single row.
    auto stmt = db.prepare("SELECT sources, data_dir, retrieval_mode FROM workspaces");
    ASSERT_TRUE(stmt.has_value());
    ASSERT_TRUE(*stmt->step());
    EXPECT_EQ(stmt->column_text(0), "[{\"kind\":\"files\",\"paths\":[\"/f\"]}]");
    EXPECT_EQ(stmt->column_text(1), "/dd");
    EXPECT_EQ(stmt->column_text(2), "embeddings") << "a NULL mode becomes embeddings in the rebuild";
  });
}

TEST(RegistryTest, OpeningFailuresNameTheirKind) {
  TempFolder dir;
  // A regular file stands where a parent folder is needed, so creating the config folder fails in
  // the file system, before SQLite is involved.
  std::ofstream(dir.path() / "a_file") << "x";
  auto under_file = open_workspace_registry(dir.path() / "a_file" / "tovik");
  ASSERT_FALSE(under_file.has_value());
  EXPECT_EQ(under_file.error().kind(), ErrorKind::io);

  std::filesystem::create_directories(dir.path() / "cfg");
  // 2048 bytes of 'z' lack the header of an SQLite file. The folder and the file can both be
  // opened, so the error comes from SQLite and has that kind.
  std::ofstream(dir.path() / "cfg" / "workspaces.sqlite") << std::string(2048, 'z');
  auto not_a_db = open_workspace_registry(dir.path() / "cfg");
  ASSERT_FALSE(not_a_db.has_value());
  EXPECT_EQ(not_a_db.error().kind(), ErrorKind::sqlite);
  // Only the prefix is compared, so the test does not depend on the wording that follows it.
  EXPECT_TRUE(app_error_fmt(not_a_db.error()).starts_with("sqlite: "));
}

TEST(RegistryTest, HasColumnIgnoresAsciiCase) {
  TempFolder dir;
  auto manager = open_workspace_registry(dir.path());
  ASSERT_TRUE(manager.has_value());
  (*manager)->with_connection([](SqliteConnection& db) {
    struct Case {
      std::string_view name;
      bool want;
    };
    // Case is ignored, but the whole name must match: "source" is not accepted for "sources".
    // root_path is absent because this registry was created fresh.
    for (const Case& c : {Case{"sources", true}, Case{"SOURCES", true}, Case{"Data_Dir", true},
                          Case{"root_path", false}, Case{"source", false}, Case{"", false}}) {
      SCOPED_TRACE(c.name);
      auto has = has_column(db, c.name);
      ASSERT_TRUE(has.has_value());
      EXPECT_EQ(*has, c.want);
    }
  });
}

TEST(RegistryTest, StripVerbatimPrefix) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"\\\\?\\C:\\Users\\me", "C:\\Users\\me"},
      {"\\\\?\\UNC\\server\\share\\x", "\\\\server\\share\\x"},
      {"\\\\?\\UNC\\", "\\\\"},
      {"\\\\?\\", ""},
      {"\\\\server\\share", "\\\\server\\share"},
      {"/home/me", "/home/me"},
      {"", ""},
      {"\\\\?C:", "\\\\?C:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(strip_verbatim_prefix(c.in), c.want);
  }
  // The literals are split because a hex escape takes in all hex digits that follow, and "b" is
  // one. The byte FF can't occur in UTF-8 and is shown as U+FFFD, which is EF BF BD.
  EXPECT_EQ(path_display_string(std::filesystem::path("/a/\xff"
                                                      "b")),
            "/a/\xef\xbf\xbd"
            "b");
  // The display text loses the verbatim prefix too.
  EXPECT_EQ(path_display_string(std::filesystem::path("\\\\?\\D:\\x")), "D:\\x");
}

TEST(RegistryTest, SourcesJsonPutsKindFirst) {
  WorkspaceSource folder;
  folder.path = "/docs/é";
  WorkspaceSource files;
  files.kind = SourceKind::files;
  files.paths = {"/a.pdf", "/b \"q\".md"};
  auto text = sources_to_json({folder, files});
  ASSERT_TRUE(text.has_value());
  // The text is compared byte for byte: "kind" leads each object, the accented letter is written
  // as plain UTF-8 without an escape, and the quotes inside the file name are escaped.
  EXPECT_EQ(*text,
            R"([{"kind":"folder","path":"/docs/é"},{"kind":"files","paths":["/a.pdf","/b \"q\".md"]}])");
  EXPECT_EQ(*sources_to_json({}), "[]");

  WorkspaceSource bad;
  // Unlike path_display_string, which replaces an undecodable byte, writing sources refuses it; a
  // replaced byte would make the stored path name a different file.
  bad.path = "/x/\xff";
  auto refused = sources_to_json({bad});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::json);

  auto round = source_from_json(parse_json_strict(R"({"kind":"files","paths":["/a"]})").value());
  ASSERT_TRUE(round.has_value());
  EXPECT_EQ(round->paths, std::vector<std::string>{"/a"});
  // An unknown kind is refused even though its path is well formed, and so is a folder without a
  // path.
  EXPECT_FALSE(source_from_json(parse_json_strict(R"({"kind":"disk","path":"/a"})").value()).has_value());
  EXPECT_FALSE(source_from_json(parse_json_strict(R"({"kind":"folder"})").value()).has_value());
}

}  // namespace
}  // namespace tovik
