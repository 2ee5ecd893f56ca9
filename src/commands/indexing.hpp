// The indexing commands: index_workspace runs a workspace's indexing job and answers with its counts;
// cancel_indexing stops whatever job is registered for a workspace.
#pragma once

#include <expected>
#include <string>

#include "commands/registry.hpp"
#include "core/json.hpp"

namespace tovik {
namespace commands::indexing {

struct IndexWorkspaceArgs {
  std::string id;
  bool force_reindex = false;
};
struct CancelIndexingArgs {
  std::string id;
};

// An object with the record's keys (others ignored) or the positional array of the values in order.
std::expected<void, std::string> read_args(const Json& value, IndexWorkspaceArgs& out);
std::expected<void, std::string> read_args(const Json& value, CancelIndexingArgs& out);

}  // namespace commands::indexing

// Adds index_workspace and cancel_indexing.
void register_indexing_commands(CommandRegistry& registry);

}  // namespace tovik
