// Adding sources to a workspace and deleting a workspace with its data folder.
#include "workspace/workspace_ops.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "core/fs.hpp"
#include "core/sqlite_readers.hpp"
#include "core/uuid.hpp"
#include "workspace/registry_rows.hpp"

namespace tovik {
namespace {

// std::unique drops only neighbouring equals, so the sort has to come first.
void sort_unique(std::vector<std::string>& paths) {
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

// Stops at the first path that does not resolve, so a request with one bad path adds nothing.
// Duplicates are kept here; merge_sources removes them.
Result<ResolvedAdditions> resolve_additions(const std::vector<WorkspaceSource>& sources) {
  ResolvedAdditions out;
  for (const WorkspaceSource& source : sources) {
    if (source.kind == SourceKind::folder) {
      auto path = resolve_source_path(source.path, SourcePathKind::folder);
      if (!path) return fail(std::move(path).error());
      out.folders.push_back(std::move(*path));
      continue;
    }
    for (const std::string& p : source.paths) {
      auto path = resolve_source_path(p, SourcePathKind::file);
      if (!path) return fail(std::move(path).error());
      out.files.push_back(std::move(*path));
    }
  }
  return out;
}

// Whether `path`, as the file system sees it now, is a data folder this program may remove.
bool is_removable_data_dir(const WorkspaceManager& manager, const Workspace& workspace,
                           const std::filesystem::path& path) {
  // A relative path would depend on the program's working folder, so it is never removable.
  if (!path.is_absolute()) return false;
  // The id becomes a path component, so it must be a UUID before it is joined: an id such as ".."
  // would make the expected path name a different folder. Both sides are normalized as text, so
  // "." and ".." parts do not spoil the comparison.
  if (is_uuid(workspace.id) &&
      path.lexically_normal() == (manager.config_dir() / "workspaces" / workspace.id).lexically_normal()) {
    return true;
  }
  return path.lexically_normal().filename() == ".tovik";
}

}  // namespace

// Example: current is folder /a and files [/f2]; the additions are folders /a, /b and files /f1,
// /f2. Folder /a is known and /b is appended; /f2 is listed, so only /f1 is taken. The result is
// folder /a, files [/f1, /f2], folder /b.
std::vector<WorkspaceSource> merge_sources(const std::vector<WorkspaceSource>& current,
                                           const ResolvedAdditions& additions) {
  std::vector<WorkspaceSource> merged = current;
  std::set<std::string> folders;
  for (const WorkspaceSource& s : current) {
    if (s.kind == SourceKind::folder) folders.insert(s.path);
  }
  for (const std::string& folder : additions.folders) {
    // insert reports true only for a path not seen before, which covers both existing folders and
    // repeats within the additions.
    if (folders.insert(folder).second) merged.push_back(WorkspaceSource{SourceKind::folder, folder, {}});
  }
  if (additions.files.empty()) return merged;

  // Gathers the paths of every files source, not just the first, so a file listed in a later one
  // is not added again.
  std::set<std::string> listed;
  for (const WorkspaceSource& s : merged) {
    if (s.kind == SourceKind::files) listed.insert(s.paths.begin(), s.paths.end());
  }
  std::vector<std::string> taken;
  for (const std::string& file : additions.files) {
    if (listed.insert(file).second) taken.push_back(file);
  }
  // Leaving before the sort keeps an existing list in its stored order. Sorting it here could make
  // the result differ from the current sources and cause a write though nothing was added.
  if (taken.empty()) return merged;
  auto first_files = std::find_if(merged.begin(), merged.end(),
                                  [](const WorkspaceSource& s) { return s.kind == SourceKind::files; });
  if (first_files != merged.end()) {
    first_files->paths.insert(first_files->paths.end(), taken.begin(), taken.end());
    sort_unique(first_files->paths);
  } else {
    sort_unique(taken);
    merged.push_back(WorkspaceSource{SourceKind::files, {}, std::move(taken)});
  }
  return merged;
}

Result<Workspace> add_sources_to_workspace(WorkspaceManager& manager, std::string_view id,
                                           const std::vector<WorkspaceSource>& sources) {
  if (sources.empty()) {
    return fail(AppError::invalid_path("no sources to add \u2014 pick at least one folder or some files"));
  }
  // Paths are resolved before the registry lock is taken (the file system may be slow); an unknown id is
  // still reported ahead of a bad path.
  const Result<ResolvedAdditions> additions = resolve_additions(sources);
  // The callback merges into the sources it is handed, not into a copy read earlier. A failed
  // resolution is carried in and returned from there, which is what puts the unknown id first.
  return change_workspace_sources(
      manager, id, [&](const Workspace& ws) -> Result<std::optional<std::vector<WorkspaceSource>>> {
        if (!additions) return fail(additions.error());
        std::vector<WorkspaceSource> merged = merge_sources(ws.sources, *additions);
        // An empty optional means there is nothing to write. The comparison includes order, so it
        // relies on merge_sources leaving untouched sources where they were.
        if (merged == ws.sources) return std::optional<std::vector<WorkspaceSource>>{};
        return std::optional<std::vector<WorkspaceSource>>{std::move(merged)};
      });
}

Status remove_workspace_data(const WorkspaceManager& manager, const Workspace& workspace) {
  const std::filesystem::path path = workspace_data_path(manager, workspace);
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // present and can be removed.
  const auto link_status = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(link_status)) return {};  // nothing there (or not examinable): skipped
  const bool is_link = std::filesystem::is_symlink(link_status);
  if (!is_link && !std::filesystem::is_directory(link_status)) {
    return fail(AppError::invalid_path(workspace.data_dir + " is not a folder; it was left in place"));
  }
  // This applies to links as well: a link goes only if its own path is one of the permitted
  // places.
  if (!is_removable_data_dir(manager, workspace, path)) {
    return fail(
        AppError::invalid_path(workspace.data_dir + " is not a workspace data folder; it was left in place"));
  }
  if (is_link) {
    // Only the link goes; whatever it points to belongs to someone else.
    std::filesystem::remove(path, ec);
  } else {
    // Comes ahead of remove_all, since SQLite database files should not be deleted while a
    // connection still has them open.
    drop_sqlite_readers(path);
    std::filesystem::remove_all(path, ec);
  }
  if (ec) return fail(io_error("remove", path, ec));
  return {};
}

// The data goes first and the row last, so after a failed removal the workspace is still
// registered and the call can be repeated. A repeat gets through even if the folder has gone by
// then, because a missing folder counts as success. Without `delete_index` the folder stays on
// disk.
Status delete_workspace_entry(WorkspaceManager& manager, std::string_view id, bool delete_index) {
  auto ws = get_workspace(manager, id);
  if (!ws) return fail(std::move(ws).error());
  if (delete_index) {
    if (auto removed = remove_workspace_data(manager, *ws); !removed) return removed;
  }
  return delete_workspace_record(manager, id);
}

}  // namespace tovik
