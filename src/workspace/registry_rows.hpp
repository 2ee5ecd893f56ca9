// Reading and changing workspace rows of the registry, each workspace's data folder, and the check that
// turns a path the user picked into the canonical text stored in a source.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "workspace/registry.hpp"
#include "workspace/source.hpp"
#include "workspace/workspace_record.hpp"

namespace tovik {

// The exact contents of "README.txt" in every data folder made here.
inline constexpr std::string_view kDataDirReadme =
    "This folder stores Veldaquist's local index for one workspace.\n"
    "Safe to delete \u2014 re-creating the workspace will rebuild it.\n";

enum class SourcePathKind { folder, file };

// Checks that `text` names an existing directory (or regular file), following links, and returns the
// display string of its canonical path. Errors, all invalid_path: "{} is not a directory",
// "{} is not a file (was it moved or deleted?)", "{}: {os error}", and a canonical path that is not
// valid UTF-8 (it could not be stored faithfully). A relative path ("{} is not an absolute path") and
// the root folder or a system folder (/proc, /sys, /dev, /run, /boot, /etc) or anything inside one,
// reached directly or through a link, are refused too.
Result<std::string> resolve_source_path(std::string_view text, SourcePathKind expected);

// The row with exactly this id; workspace_not_found when there is none, sqlite on a failed read.
Result<Workspace> get_workspace(WorkspaceManager& manager, std::string_view id);
// Every row, newest first; the first unreadable row fails the whole listing.
Result<std::vector<Workspace>> list_workspace_records(WorkspaceManager& manager);

// Resolves the sources, creates "<config>/workspaces/<new id>" with "README.txt" and an empty index
// database, and inserts the row. `name` is already trimmed and checked. On any failure nothing stays:
// no row, no folder.
Result<Workspace> create_workspace_record(WorkspaceManager& manager, std::string_view name,
                                          const std::vector<WorkspaceSource>& sources, RetrievalMode mode,
                                          std::string_view embedding_provider,
                                          std::string_view embedding_model, std::uint64_t embedding_dim);

// Sets the sources column; succeeds also when no row has the id.
Status update_workspace_sources(WorkspaceManager& manager, std::string_view id,
                                std::string_view sources_json);
// Deletes the row; succeeds also when no row has the id.
Status delete_workspace_record(WorkspaceManager& manager, std::string_view id);

// Reads the row and, under the same registry lock, stores what `change` makes of its sources. `change`
// returns nothing to leave the row as it is; it must not call out (no provider, no event). Returns the
// workspace as read, with its sources replaced by the new ones when there were any.
using SourcesChange = std::function<Result<std::optional<std::vector<WorkspaceSource>>>(const Workspace&)>;
Result<Workspace> change_workspace_sources(WorkspaceManager& manager, std::string_view id,
                                           const SourcesChange& change);

// The data folder to use for file access. For a folder made here this is the native path under the
// configuration folder (whose name need not be UTF-8); otherwise the stored text as a path.
std::filesystem::path workspace_data_path(const WorkspaceManager& manager, const Workspace& workspace);

}  // namespace tovik
