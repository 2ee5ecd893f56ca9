// The workspace registry: "workspaces.sqlite" in the configuration folder, opened, created and migrated
// from the old single-folder layout once at start-up, then shared by every command that uses it.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/sqlite.hpp"

namespace tovik {

// The configuration folder's path and the one registry connection. Thread-safe: the connection is
// reached only through with_connection, which holds the lock for the whole call.
class WorkspaceManager {
 public:
  WorkspaceManager(std::filesystem::path config_dir, SqliteConnection db);
  WorkspaceManager(const WorkspaceManager&) = delete;
  WorkspaceManager& operator=(const WorkspaceManager&) = delete;

  const std::filesystem::path& config_dir() const { return config_dir_; }

  // Runs fn(SqliteConnection&) with the lock held and returns what it returns. Keep fn short: no
  // provider call, callback or event emission inside it.
  template <typename Fn>
  decltype(auto) with_connection(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(db_);
  }

 private:
  const std::filesystem::path config_dir_;
  std::mutex mutex_;
  SqliteConnection db_;  // guarded by mutex_
};

// Creates the folder, opens (or creates) "workspaces.sqlite", creates and migrates the table
// "workspaces", and creates the folder "workspaces". Errors: io for folders, sqlite for the database;
// steps already done stay done.
Result<std::shared_ptr<WorkspaceManager>> open_workspace_registry(const std::filesystem::path& config_dir);

// Whether the table "workspaces" has the column `name` (ASCII case ignored).
Result<bool> has_column(SqliteConnection& db, std::string_view name);
// Rows of the old layout still to back-fill, as (id, root_path).
Result<std::vector<std::pair<std::string, std::string>>> select_legacy_workspaces(SqliteConnection& db);
// "\\?\UNC\server\share" -> "\\server\share"; "\\?\C:\x" -> "C:\x"; anything else unchanged.
std::string strip_verbatim_prefix(std::string_view path);
// The path's text (bad bytes as U+FFFD) without a verbatim prefix.
std::string path_display_string(const std::filesystem::path& path);

}  // namespace tovik
