// Workspace rows of the registry and the data folders made for them.
#include "workspace/registry_rows.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/fs.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "core/uuid.hpp"
#include "workspace/detail/column_read.hpp"
#include "workspace/index_db.hpp"

namespace tovik {
namespace {

// Turns picked paths into checked sources, stores workspaces as registry rows and reads them back
// as Workspace values. Registry queries run inside the manager's with_connection; the helpers
// ending in _locked take the connection from such a call, so that a read and the write based on it
// can share one lock. Creation spans the file system and two databases: paths are resolved first,
// then the folder, the row and the index are made in turn, and a failure at the row or the index
// takes back the earlier steps. A failed column read fails the row, while unusable source text and
// a mode that is not text fall back to defaults.
constexpr std::string_view kLogTarget = "tovik_lib::workspace::manager";

// The order here fixes the column numbers 0 to 8 used in read_workspace_row, so a column added in
// the middle means renumbering there.
constexpr std::string_view kSelectColumns =
    "SELECT id, name, sources, data_dir, retrieval_mode, embedding_provider, embedding_model, embedding_dim, "
    "created_at FROM workspaces";

// Unreadable source text gives an empty list: the workspace then simply has nothing to index.
std::vector<WorkspaceSource> sources_from_stored(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<WorkspaceSource> out;
  for (const Json& item : *parsed) {
    auto source = source_from_json(item);
    // One bad entry discards the whole list: with three entries and a bad second one the result is
    // empty, not the first entry alone.
    if (!source) return {};
    out.push_back(std::move(*source));
  }
  return out;
}

// Reads the row the statement stands on and does not step, so the caller must have just stepped to
// a row.
Result<Workspace> read_workspace_row(const SqliteStatement& row) {
  Workspace ws;
  auto id = column_read::text(row, 0);
  if (!id) return fail(std::move(id).error());
  auto name = column_read::text(row, 1);
  if (!name) return fail(std::move(name).error());
  auto sources = column_read::text(row, 2);
  if (!sources) return fail(std::move(sources).error());
  auto data_dir = column_read::text(row, 3);
  if (!data_dir) return fail(std::move(data_dir).error());
  auto provider = column_read::text(row, 5);
  if (!provider) return fail(std::move(provider).error());
  auto model = column_read::text(row, 6);
  if (!model) return fail(std::move(model).error());
  auto dim = column_read::integer(row, 7);
  if (!dim) return fail(std::move(dim).error());
  auto created_at = column_read::integer(row, 8);
  if (!created_at) return fail(std::move(created_at).error());
  ws.id = std::move(*id);
  ws.name = std::move(*name);
  ws.sources = sources_from_stored(*sources);
  ws.data_dir = std::move(*data_dir);
  // The mode is checked by its type instead of going through column_read, so a NULL or a number
  // gives embeddings rather than an error.
  ws.retrieval_mode = row.column_type(4) == SqliteType::text ? retrieval_mode_from_stored(row.column_text(4))
                                                             : RetrievalMode::embeddings;
  ws.embedding_provider = std::move(*provider);
  ws.embedding_model = std::move(*model);
  // Undoes the cast made at insertion. Both casts keep the bits, so even a value above the signed
  // range, stored as a negative number, comes back unchanged.
  ws.embedding_dim = static_cast<std::uint64_t>(*dim);
  ws.created_at = *created_at;
  return ws;
}

// A missing row is a success with an empty optional, and callers turn it into workspace_not_found;
// an error means the read itself failed. One step is enough because id is the primary key. The
// registry lock must already be held: its mutex is not recursive, so calling with_connection from
// here would lock it twice.
Result<std::optional<Workspace>> find_workspace_locked(SqliteConnection& db, std::string_view id) {
  auto stmt = db.prepare(std::string(kSelectColumns) + " WHERE id = ?1");
  if (!stmt) return fail(std::move(stmt).error());
  if (auto b = stmt->bind(1, id); !b) return fail(std::move(b).error());
  auto row = stmt->step();
  if (!row) return fail(std::move(row).error());
  if (!*row) return std::optional<Workspace>{};
  auto ws = read_workspace_row(*stmt);
  if (!ws) return fail(std::move(ws).error());
  return std::optional<Workspace>{std::move(*ws)};
}

Status update_sources_locked(SqliteConnection& db, std::string_view id, std::string_view sources_json) {
  auto stmt = db.prepare("UPDATE workspaces SET sources = ?1 WHERE id = ?2");
  if (!stmt) return fail(std::move(stmt).error());
  if (auto b = stmt->bind(1, sources_json); !b) return b;
  if (auto b = stmt->bind(2, id); !b) return b;
  return stmt->run();
}

// Keeps the order of the entries and stops at the first path that does not resolve, so the caller
// gets all of the resolved sources or an error.
Result<std::vector<WorkspaceSource>> resolve_new_sources(const std::vector<WorkspaceSource>& sources) {
  std::vector<WorkspaceSource> out;
  for (const WorkspaceSource& source : sources) {
    if (source.kind == SourceKind::folder) {
      auto path = resolve_source_path(source.path, SourcePathKind::folder);
      if (!path) return fail(std::move(path).error());
      out.push_back(WorkspaceSource{SourceKind::folder, std::move(*path), {}});
      continue;
    }
    if (source.paths.empty()) continue;  // an empty files entry is dropped without a message
    WorkspaceSource files{SourceKind::files, {}, {}};
    for (const std::string& p : source.paths) {
      auto path = resolve_source_path(p, SourcePathKind::file);
      if (!path) return fail(std::move(path).error());
      files.paths.push_back(std::move(*path));
    }
    // Sorting comes first because std::unique drops only neighbouring duplicates. Since the paths
    // are already resolved, a link and its target count as one: "/d/b", "/d/a" and a link to
    // "/d/a" become "/d/a", "/d/b".
    std::sort(files.paths.begin(), files.paths.end());
    files.paths.erase(std::unique(files.paths.begin(), files.paths.end()), files.paths.end());
    out.push_back(std::move(files));
  }
  return out;
}

// Folders of the running system, not of the user's documents: the kernel's and devices' views (/proc,
// /sys, /dev), the runtime state (/run), the boot files and the system configuration (/etc, which holds
// the password hashes). A source there or below, or the root folder itself (everything), is refused.
constexpr std::string_view kSystemFolders[] = {"/proc", "/sys", "/dev", "/run", "/boot", "/etc"};

// The system folder `canonical` is or lies in, "/" for the root itself; nothing for other paths.
std::optional<std::string_view> system_folder_of(const std::filesystem::path& canonical) {
  // Must come before the next line: the root has a single path element, so stepping past it would
  // give the end iterator, which must not be read.
  if (canonical == canonical.root_path()) return "/";
  // Takes the root plus the first name below it, so "/etc/ssh/keys" gives "/etc". Comparing whole
  // names keeps "/etcetera" from matching "/etc".
  const std::filesystem::path top = canonical.root_path() / *std::next(canonical.begin());
  for (std::string_view folder : kSystemFolders) {
    if (top == std::filesystem::path(folder)) return folder;
  }
  return std::nullopt;
}

// A failed removal is logged and not returned, so the caller can still report the error that made
// the creation fail.
void remove_quietly(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (ec)
    log_warn(kLogTarget, "could not remove data folder of a failed workspace creation",
             {{"path", path_to_utf8(dir)}, {"error", ec.message()}});
}

}  // namespace

Result<std::string> resolve_source_path(std::string_view text, SourcePathKind expected) {
  const std::filesystem::path path{std::string(text)};
  // A relative path would name whatever lies below the program's working folder, which the user never
  // sees; the page always sends the absolute path the user picked.
  if (!path.is_absolute())
    return fail(AppError::invalid_path(std::string(text) + " is not an absolute path"));
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);  // follows links; a failure counts as missing
  if (expected == SourcePathKind::folder) {
    // A path that does not exist is not a directory either, so a missing folder and a file picked
    // as a folder get the same message.
    if (ec || !std::filesystem::is_directory(status))
      return fail(AppError::invalid_path(std::string(text) + " is not a directory"));
  } else if (ec || !std::filesystem::is_regular_file(status)) {
    return fail(AppError::invalid_path(std::string(text) + " is not a file (was it moved or deleted?)"));
  }
  // Resolves links and dot parts, so "/home/a/../b" becomes "/home/b" and one place has one stored
  // text. It can fail even after the check above, for example when the path is removed in between.
  const auto canonical = std::filesystem::canonical(path, ec);
  if (ec) return fail(AppError::invalid_path(std::string(text) + ": " + ec.message()));
  // Checked on the resolved path, so a link into a system folder is refused as well.
  if (auto system = system_folder_of(canonical)) {
    const std::string where =
        *system == "/" ? "the root folder" : "the system folder " + std::string(*system);
    // "inside" is added only below the system folder: "/etc" reads "is the system folder /etc",
    // and "/etc/ssh" reads "is inside the system folder /etc".
    return fail(AppError::invalid_path(std::string(text) + " is " +
                                       (canonical == std::filesystem::path(*system) ? "" : "inside ") +
                                       where + ", not a folder of documents; pick your own folder or files"));
  }
  // Sources are stored as text; a path whose bytes are not UTF-8 would come back as a different path.
  if (!is_valid_utf8(canonical.native())) {
    return fail(AppError::invalid_path(std::string(text) + ": the resolved path is not valid UTF-8"));
  }
  return path_display_string(canonical);
}

Result<Workspace> get_workspace(WorkspaceManager& manager, std::string_view id) {
  auto found = manager.with_connection([&](SqliteConnection& db) { return find_workspace_locked(db, id); });
  if (!found) return fail(std::move(found).error());
  if (!*found) return fail(AppError::workspace_not_found(std::string(id)));
  // The first star opens the Result, the second the optional. The move is written out because a
  // dereferenced value is not moved implicitly on return.
  return std::move(**found);
}

Result<std::vector<Workspace>> list_workspace_records(WorkspaceManager& manager) {
  return manager.with_connection([](SqliteConnection& db) -> Result<std::vector<Workspace>> {
    auto stmt = db.prepare(std::string(kSelectColumns) + " ORDER BY created_at DESC");
    if (!stmt) return fail(std::move(stmt).error());
    std::vector<Workspace> out;
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(std::move(row).error());
      // No more rows. An empty table ends here at once and gives an empty list, not an error.
      if (!*row) break;
      auto ws = read_workspace_row(*stmt);
      if (!ws) return fail(std::move(ws).error());
      out.push_back(std::move(*ws));
    }
    return out;
  });
}

Result<Workspace> create_workspace_record(WorkspaceManager& manager, std::string_view name,
                                          const std::vector<WorkspaceSource>& sources, RetrievalMode mode,
                                          std::string_view embedding_provider,
                                          std::string_view embedding_model, std::uint64_t embedding_dim) {
  if (sources.empty()) {
    return fail(
        AppError::invalid_path("workspace needs at least one source \u2014 pick a folder or some files"));
  }
  // Everything that can be refused about the input is settled before the folder is made, so these
  // early returns have nothing to take back.
  auto resolved = resolve_new_sources(sources);
  if (!resolved) return fail(std::move(resolved).error());
  // A list that was not empty can still end up empty, when it holds nothing but files entries
  // without paths.
  if (resolved->empty())
    return fail(AppError::invalid_path("no usable sources \u2014 every entry was empty"));
  auto sources_json = sources_to_json(*resolved);
  if (!sources_json) return fail(std::move(sources_json).error());

  Workspace ws;
  ws.id = uuid_v4();
  ws.name = std::string(name);
  ws.sources = std::move(*resolved);
  ws.retrieval_mode = mode;
  ws.embedding_provider = std::string(embedding_provider);
  ws.embedding_model = std::string(embedding_model);
  ws.embedding_dim = embedding_dim;
  ws.created_at = now_unix_ms();

  // The folder is named by the new id, not by the workspace's name, so two workspaces may share a
  // name and its characters do not matter to the file system.
  const std::filesystem::path dir = manager.config_dir() / "workspaces" / ws.id;
  if (auto made = create_dirs(dir); !made) return fail(std::move(made).error());
  // The note only explains the folder to someone who finds it; the workspace works without it.
  if (auto readme = write_atomic(dir / "README.txt", kDataDirReadme, Durability::flush_only); !readme) {
    log_warn(kLogTarget, "could not write README.txt", {{"error", app_error_fmt(readme.error())}});
  }
  // The row holds the display text, while file access keeps using `dir`. workspace_data_path
  // builds the same text again to recognise the folder, so the two must stay alike.
  ws.data_dir = path_display_string(dir);

  Status inserted = manager.with_connection([&](SqliteConnection& db) -> Status {
    auto stmt = db.prepare(
        "INSERT INTO workspaces (id, name, sources, data_dir, retrieval_mode, embedding_provider, "
        "embedding_model, "
        "embedding_dim, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    if (!stmt) return fail(std::move(stmt).error());
    // The braced list runs all nine binds, from left to right, before the loop looks at the first
    // result. If one failed, its error is returned and the INSERT is not run.
    for (Status b :
         {stmt->bind(1, std::string_view(ws.id)), stmt->bind(2, std::string_view(ws.name)),
          stmt->bind(3, std::string_view(*sources_json)), stmt->bind(4, std::string_view(ws.data_dir)),
          stmt->bind(5, retrieval_mode_text(ws.retrieval_mode)),
          stmt->bind(6, std::string_view(ws.embedding_provider)),
          stmt->bind(7, std::string_view(ws.embedding_model)),
          stmt->bind(8, static_cast<std::int64_t>(ws.embedding_dim)), stmt->bind(9, ws.created_at)}) {
      if (!b) return b;
    }
    return stmt->run();
  });
  // A failed insert leaves no row, so the folder is all there is to take back.
  if (!inserted) {
    remove_quietly(dir);
    return fail(std::move(inserted).error());
  }

  // A workspace whose index cannot be created would be listed but never usable: take it back whole.
  if (auto index = open_index_db(dir); !index) {
    (void)delete_workspace_record(manager, ws.id);
    // The folder goes after the row, so that a listing made meanwhile does not show a workspace
    // whose folder is already gone. Deleting the row takes the registry lock again, which works
    // because the call that inserted it has returned.
    remove_quietly(dir);
    return fail(std::move(index).error());
  }
  return ws;
}

// Stores the text as given, without parsing it. It should come from sources_to_json, since text
// that does not parse as a list of sources is read back as an empty list.
Status update_workspace_sources(WorkspaceManager& manager, std::string_view id,
                                std::string_view sources_json) {
  return manager.with_connection(
      [&](SqliteConnection& db) { return update_sources_locked(db, id, sources_json); });
}

// Removes the row alone. The data folder stays on disk, and removing it is up to the caller, as
// create_workspace_record does.
Status delete_workspace_record(WorkspaceManager& manager, std::string_view id) {
  return manager.with_connection([&](SqliteConnection& db) -> Status {
    auto stmt = db.prepare("DELETE FROM workspaces WHERE id = ?1");
    if (!stmt) return fail(std::move(stmt).error());
    if (auto b = stmt->bind(1, id); !b) return b;
    return stmt->run();
  });
}

// Reading, changing and storing happen under one lock, so two changes made at once follow each
// other and neither overwrites the other's result. `change` runs with that lock held and therefore
// must not call a function that takes the manager, such as get_workspace, which would lock the
// same mutex again.
Result<Workspace> change_workspace_sources(WorkspaceManager& manager, std::string_view id,
                                           const SourcesChange& change) {
  return manager.with_connection([&](SqliteConnection& db) -> Result<Workspace> {
    auto found = find_workspace_locked(db, id);
    if (!found) return fail(std::move(found).error());
    if (!*found) return fail(AppError::workspace_not_found(std::string(id)));
    Workspace ws = std::move(**found);
    auto next = change(ws);
    if (!next) return fail(std::move(next).error());
    // An empty optional means no change and skips the write. An optional holding an empty list is
    // a change and goes on to be stored.
    if (!*next) return ws;
    auto text = sources_to_json(**next);
    if (!text) return fail(std::move(text).error());
    if (auto stored = update_sources_locked(db, id, *text); !stored) return fail(std::move(stored).error());
    // Replaced only after the update succeeded, so the returned workspace carries the sources that
    // were stored.
    ws.sources = std::move(**next);
    return ws;
  });
}

// Compares display texts to find out whether the folder was made here. If the configuration
// folder's name holds a byte that is not UTF-8, the stored text has U+FFFD in its place and would
// name a different folder, so the native path is returned instead. A migrated row such as
// "/home/u/docs/.tovik" does not match and is used as stored.
std::filesystem::path workspace_data_path(const WorkspaceManager& manager, const Workspace& workspace) {
  // An id that is not a UUID, which an old row may have, is not joined into a path; the stored
  // folder is used for it.
  if (is_uuid(workspace.id)) {
    std::filesystem::path own = manager.config_dir() / "workspaces" / workspace.id;
    if (path_display_string(own) == workspace.data_dir) return own;
  }
  return std::filesystem::path(workspace.data_dir);
}

}  // namespace tovik
