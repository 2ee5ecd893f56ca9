// What the workspace commands do beyond a single row: merging added sources into a workspace and removing
// a workspace together with its data folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "workspace/registry.hpp"
#include "workspace/source.hpp"
#include "workspace/workspace_record.hpp"

namespace tovik {

// Sources already resolved to their stored text: the folders in the order given, and the files of every
// files entry in one list.
struct ResolvedAdditions {
  std::vector<std::string> folders;
  std::vector<std::string> files;
};

// `current` with the additions merged in: each new folder appended once; the new files (each once, and
// only those not already in some files source) go into the first files source, or into a new one at the
// end, whose paths are then sorted byte-wise without duplicates.
std::vector<WorkspaceSource> merge_sources(const std::vector<WorkspaceSource>& current,
                                           const ResolvedAdditions& additions);

// Resolves every new path, then reads, merges and writes the workspace's sources under one registry lock,
// so concurrent additions all land. Writes nothing when the merge changes nothing. Errors: invalid_path
// ("no sources to add ..." for an empty list, or a path that does not resolve), workspace_not_found,
// sqlite. Returns the workspace with its merged sources.
Result<Workspace> add_sources_to_workspace(WorkspaceManager& manager, std::string_view id,
                                           const std::vector<WorkspaceSource>& sources);

// Removes the workspace's data folder when that is safe: only "<config>/workspaces/<id>" or a folder
// named ".tovik" (a workspace carried over from the old layout). A link is removed as a link, never
// followed. Anything else is refused with invalid_path; a folder that does not exist is skipped. io when
// the removal fails part-way.
Status remove_workspace_data(const WorkspaceManager& manager, const Workspace& workspace);

// Looks the workspace up, removes its data folder when `delete_index` (see remove_workspace_data), then
// its row. A failure before the row delete keeps the row.
Status delete_workspace_entry(WorkspaceManager& manager, std::string_view id, bool delete_index);

}  // namespace tovik
