// The knowledge-graph command group: extract_workspace_kg, cancel_kg_extraction, get_workspace_kg_status,
// clear_workspace_kg, build_workspace_kg_graph and list_kg_entity_chunks.
#pragma once

#include <expected>
#include <string>

#include "commands/registry.hpp"
#include "core/json.hpp"

namespace tovik {
namespace commands::kg {

// {workspace_id, force}; `force` false when missing. The positional form [workspace_id, force] is read
// too. Other keys are ignored.
struct KgExtractArgs {
  std::string workspace_id;
  bool force = false;
};
std::expected<void, std::string> read_args(const Json& value, KgExtractArgs& out);

struct KgWorkspaceArgs {
  std::string workspace_id;
};
std::expected<void, std::string> read_args(const Json& value, KgWorkspaceArgs& out);

struct KgEntityChunksArgs {
  std::string workspace_id;
  std::string entity_id;
};
std::expected<void, std::string> read_args(const Json& value, KgEntityChunksArgs& out);

}  // namespace commands::kg

// extract_workspace_kg answers when its run ends (stats, or the error that stopped it, cancelled
// included); the run itself is a job of the services' task group registered in job_tokens, and reports
// through "kg:progress" and "kg:complete".
void register_kg_commands(CommandRegistry& registry);

}  // namespace tovik
