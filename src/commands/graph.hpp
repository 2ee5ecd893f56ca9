// The passage-graph command: build_workspace_graph.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "commands/registry.hpp"
#include "core/json.hpp"

namespace tovik {
namespace commands::graph {

// A member given as null counts as absent; other keys are ignored.
struct BuildGraphArgs {
  std::string workspace_id;
  std::optional<std::uint64_t> max_nodes;
  std::optional<std::uint64_t> k_neighbours;
  std::optional<float> min_similarity;
};
std::expected<void, std::string> read_args(const Json& value, BuildGraphArgs& out);

}  // namespace commands::graph

void register_graph_commands(CommandRegistry& registry);

}  // namespace tovik
