// The workspace commands: list, create, add sources, delete, and the index statistics of one workspace.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "commands/registry.hpp"
#include "core/json.hpp"
#include "workspace/source.hpp"
#include "workspace/workspace_record.hpp"

namespace tovik {
namespace commands::workspaces {

struct CreateWorkspaceArgs {
  std::string name;
  std::vector<WorkspaceSource> sources;
  RetrievalMode retrieval_mode = RetrievalMode::embeddings;  // missing or null: embeddings
  std::optional<std::string> embedding_provider;
};
struct AddSourcesArgs {
  std::string id;
  std::vector<WorkspaceSource> sources;
};
struct DeleteWorkspaceArgs {
  std::string id;
  bool delete_index = true;
};
// get_workspace_stats takes the bare id at the top level of the payload.
struct WorkspaceIdArg {
  std::string id;
};

// Keys other than the record's are ignored. The texts name what was expected ("struct
// CreateWorkspaceArgs", "internally tagged enum SourceInput", "struct variant SourceInput::Folder", ...).
std::expected<void, std::string> read_args(const Json& value, CreateWorkspaceArgs& out);
std::expected<void, std::string> read_args(const Json& value, AddSourcesArgs& out);
std::expected<void, std::string> read_args(const Json& value, DeleteWorkspaceArgs& out);
std::expected<void, std::string> read_args(const Json& value, WorkspaceIdArg& out);

}  // namespace commands::workspaces

// Adds list_workspaces, create_workspace, add_workspace_sources, delete_workspace and get_workspace_stats.
void register_workspaces_commands(CommandRegistry& registry);

}  // namespace tovik
