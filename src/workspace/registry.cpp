// Opening and migrating the workspace registry. The old layout kept one folder per workspace in
// "root_path"; it is back-filled into "sources" and "data_dir" and the column is then dropped.
#include "workspace/registry.hpp"

#include "core/fs.hpp"
#include "core/text.hpp"
#include "workspace/source.hpp"

namespace tovik {
namespace {

// Opens the registry database and brings the table it finds to the current layout before anyone
// else gets the connection. The order is fixed: create the table if absent, add the columns an
// older table lacks, then, if root_path is still there, fill the new columns from it and rebuild
// the table without it. The presence of root_path is the sign that this last part is due. Because
// the column goes away in the very last migration step, an opening that failed earlier is taken up
// again by the next one.
constexpr std::string_view kCreateSchema =
    "CREATE TABLE IF NOT EXISTS workspaces ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "sources TEXT NOT NULL DEFAULT '[]', "
    "data_dir TEXT NOT NULL DEFAULT '', "
    "retrieval_mode TEXT NOT NULL DEFAULT 'embeddings', "
    "embedding_provider TEXT NOT NULL, "
    "embedding_model TEXT NOT NULL, "
    "embedding_dim INTEGER NOT NULL, "
    "created_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_workspaces_created_at ON workspaces(created_at DESC);";

// Copies the rows into a table without root_path and then swaps the names. DROP TABLE takes the
// old index with it, so the index is created again at the end. COALESCE is needed because an old
// NULL mode would break the NOT NULL rule of the new column. The script must run in a transaction:
// a leftover workspaces_new would make its first statement fail at the next opening.
constexpr std::string_view kRebuild =
    "CREATE TABLE workspaces_new ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "sources TEXT NOT NULL DEFAULT '[]', "
    "data_dir TEXT NOT NULL DEFAULT '', "
    "retrieval_mode TEXT NOT NULL DEFAULT 'embeddings', "
    "embedding_provider TEXT NOT NULL, "
    "embedding_model TEXT NOT NULL, "
    "embedding_dim INTEGER NOT NULL, "
    "created_at INTEGER NOT NULL);"
    "INSERT INTO workspaces_new (id, name, sources, data_dir, retrieval_mode, embedding_provider, "
    "embedding_model, embedding_dim, created_at) "
    "SELECT id, name, sources, data_dir, COALESCE(retrieval_mode, 'embeddings'), embedding_provider, "
    "embedding_model, embedding_dim, created_at FROM workspaces;"
    "DROP TABLE workspaces;"
    "ALTER TABLE workspaces_new RENAME TO workspaces;"
    "CREATE INDEX IF NOT EXISTS idx_workspaces_created_at ON workspaces(created_at DESC);";

struct AddedColumn {
  std::string_view name;
  std::string_view sql;
};
// SQLite adds a NOT NULL column to an existing table only with a non-NULL default. The defaults
// '[]' and '' also mark a row as not yet back-filled, so they must stay in step with the WHERE
// clause of select_legacy_workspaces.
constexpr AddedColumn kAddedColumns[] = {
    {"sources", "ALTER TABLE workspaces ADD COLUMN sources TEXT NOT NULL DEFAULT '[]'"},
    {"data_dir", "ALTER TABLE workspaces ADD COLUMN data_dir TEXT NOT NULL DEFAULT ''"},
    {"retrieval_mode", "ALTER TABLE workspaces ADD COLUMN retrieval_mode TEXT NOT NULL DEFAULT 'embeddings'"},
};

// Works on a list read completely beforehand, so no SELECT is open on the table while its rows
// change. A filled row no longer matches that SELECT, so a repeat after a failure continues with
// the remaining rows.
Status backfill_legacy_rows(SqliteConnection& db) {
  auto rows = select_legacy_workspaces(db);
  if (!rows) return fail(std::move(rows).error());
  for (const auto& [id, root_path] : *rows) {
    WorkspaceSource folder;
    folder.kind = SourceKind::folder;
    folder.path = strip_verbatim_prefix(root_path);
    auto sources = sources_to_json({folder});
    if (!sources) return fail(std::move(sources).error());
    // The data folder is joined to the path as stored and loses its prefix last. On Windows, a
    // root_path of "\\?\C:\docs" gives the source "C:\docs" and the data folder "C:\docs\.tovik".
    const std::string data_dir = path_display_string(std::filesystem::path(root_path) / ".tovik");
    auto update = db.prepare("UPDATE workspaces SET sources = ?1, data_dir = ?2 WHERE id = ?3");
    if (!update) return fail(std::move(update).error());
    if (auto b = update->bind(1, std::string_view(*sources)); !b) return b;
    if (auto b = update->bind(2, std::string_view(data_dir)); !b) return b;
    if (auto b = update->bind(3, std::string_view(id)); !b) return b;
    if (auto ran = update->run(); !ran) return ran;
  }
  return {};
}

}  // namespace

WorkspaceManager::WorkspaceManager(std::filesystem::path config_dir, SqliteConnection db)
    : config_dir_(std::move(config_dir)), db_(std::move(db)) {}

Result<bool> has_column(SqliteConnection& db, std::string_view name) {
  auto stmt = db.prepare("PRAGMA table_info(workspaces)");
  if (!stmt) return fail(std::move(stmt).error());
  const std::string wanted = ascii_lower(name);
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return false;
    // Column 1 of table_info is the column's name. SQLite compares column names without regard to
    // ASCII case, so "Root_Path" has to count as root_path here too.
    if (ascii_lower(stmt->column_text(1)) == wanted) return true;
  }
}

Result<std::vector<std::pair<std::string, std::string>>> select_legacy_workspaces(SqliteConnection& db) {
  auto stmt = db.prepare("SELECT id, root_path FROM workspaces WHERE sources = '[]' OR data_dir = ''");
  if (!stmt) return fail(std::move(stmt).error());
  std::vector<std::pair<std::string, std::string>> rows;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return rows;
    // SQLite allows NULL in a TEXT primary key, so both columns are checked. Failing here stops
    // the opening before the rebuild, while root_path still exists.
    if (stmt->is_null(0) || stmt->is_null(1)) {
      return fail(AppError::sqlite("NULL id or root_path in an old workspaces row"));
    }
    rows.emplace_back(stmt->column_text(0), stmt->column_text(1));
  }
}

std::string strip_verbatim_prefix(std::string_view path) {
  constexpr std::string_view kUnc = "\\\\?\\UNC\\";
  constexpr std::string_view kVerbatim = "\\\\?\\";
  // The longer prefix must be tested first, since it begins with the shorter one. Otherwise
  // "\\?\UNC\server\share" would turn into "UNC\server\share", which is a relative path.
  if (path.starts_with(kUnc)) return "\\\\" + std::string(path.substr(kUnc.size()));
  if (path.starts_with(kVerbatim)) return std::string(path.substr(kVerbatim.size()));
  return std::string(path);
}

std::string path_display_string(const std::filesystem::path& path) {
  return strip_verbatim_prefix(path_to_utf8(path));
}

Result<std::shared_ptr<WorkspaceManager>> open_workspace_registry(const std::filesystem::path& config_dir) {
  if (auto made = create_dirs(config_dir); !made) return fail(std::move(made).error());
  const std::filesystem::path db_path = config_dir / "workspaces.sqlite";
  // SQLite takes file names as UTF-8, so any other path is refused before a database is opened.
  if (!is_valid_utf8(db_path.native())) {
    return fail(AppError::sqlite("database path is not valid Unicode: " + path_to_utf8(db_path)));
  }
  auto opened = SqliteConnection::open(db_path);
  if (!opened) return fail(std::move(opened).error());
  SqliteConnection db = std::move(*opened);

  // An existing table is left as it is by IF NOT EXISTS, whatever its columns, which is why they
  // are checked one by one afterwards.
  if (auto created = db.exec(kCreateSchema); !created) return fail(std::move(created).error());

  auto has_root = has_column(db, "root_path");
  if (!has_root) return fail(std::move(has_root).error());
  bool present[std::size(kAddedColumns)] = {};
  for (std::size_t i = 0; i < std::size(kAddedColumns); ++i) {
    auto has = has_column(db, kAddedColumns[i].name);
    if (!has) return fail(std::move(has).error());
    present[i] = *has;
  }
  for (std::size_t i = 0; i < std::size(kAddedColumns); ++i) {
    if (present[i]) continue;
    if (auto added = db.exec(kAddedColumns[i].sql); !added) return fail(std::move(added).error());
  }

  // All rows must be filled before the rebuild starts, because it drops root_path, the one place
  // the values come from.
  if (*has_root) {
    if (auto filled = backfill_legacy_rows(db); !filled) return fail(std::move(filled).error());
    auto rebuilt = with_transaction(db, [&]() -> Status { return db.exec(kRebuild); });
    if (!rebuilt) return fail(std::move(rebuilt).error());
  }

  if (auto made = create_dirs(config_dir / "workspaces"); !made) return fail(std::move(made).error());
  return std::make_shared<WorkspaceManager>(config_dir, std::move(db));
}

}  // namespace tovik
