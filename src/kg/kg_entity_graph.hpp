// The entity graph of a workspace for the 3-D view: every entity a node placed by the passages that
// mention it and clustered by kind, every relation an edge, with the graph's counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "kg/kg_records.hpp"
#include "workspace/index_db.hpp"

namespace tovik {

// Above this many entities only the most mentioned are laid out (the incidence rows are dense).
inline constexpr std::size_t kKgGraphMaxNodes = 4000;

struct KgGraphNode {
  std::string id;
  std::string name;
  std::string kind;
  std::string summary;
  std::int64_t mention_count = 0;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  std::uint32_t cluster = 0;
};

struct KgGraphEdge {
  std::string source;
  std::string target;
  std::string label;
  float weight = 0.0f;
  std::optional<std::string> evidence_chunk_id;
};

// `sampled` is true when entities beyond the most mentioned kKgGraphMaxNodes were left out (and with them
// the edges that touch them). Plain value.
struct KgGraph {
  std::string workspace_id;
  std::vector<KgGraphNode> nodes;
  std::vector<KgGraphEdge> edges;
  KgStatus stats;
  bool sampled = false;
};
Json kg_graph_to_json(const KgGraph& graph);

// Reads entities (most mentioned first, then name), relations (heaviest first), mentions and counts, and
// lays the graph out. `max_nodes` is the cap. Kind sqlite on a failed read or a value of the wrong type.
Result<KgGraph> build_kg_graph(const IndexStore& store, std::string_view workspace_id,
                               std::size_t max_nodes = kKgGraphMaxNodes);

}  // namespace tovik
