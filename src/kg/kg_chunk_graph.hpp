// The passage-similarity graph for the 3-D view: a stable sample of at most 4000 chunks placed by their
// embedding vectors, each joined to its most similar passages, clustered by file. No model involved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "workspace/index_db.hpp"

namespace tovik {

inline constexpr std::uint64_t kChunkGraphMaxNodes = 4000;
inline constexpr std::uint64_t kChunkGraphDefaultNeighbours = 6;
inline constexpr float kChunkGraphDefaultMinSimilarity = 0.55f;
inline constexpr std::size_t kChunkPreviewChars = 140;

// The effective parameters: max_nodes in [1, 4000] (4000 when absent), k at least 1 (6 when absent),
// min_similarity clamped into [-1, 1] (0.55 when absent).
struct ChunkGraphParams {
  std::uint64_t max_nodes = kChunkGraphMaxNodes;
  std::uint64_t k_neighbours = kChunkGraphDefaultNeighbours;
  float min_similarity = kChunkGraphDefaultMinSimilarity;
};
ChunkGraphParams chunk_graph_params(std::optional<std::uint64_t> max_nodes,
                                    std::optional<std::uint64_t> k_neighbours,
                                    std::optional<float> min_similarity);

struct ChunkGraphNode {
  std::string id;
  std::string file_path;
  std::string file_name;
  std::int64_t chunk_index = 0;
  std::optional<std::int64_t> page;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  std::string preview;
  std::uint32_t cluster = 0;
};

struct ChunkGraphEdge {
  std::string source;
  std::string target;
  float weight = 0.0f;
};

// Plain value. `sampled` is true when fewer rows were read than `total_chunks` counts.
struct ChunkGraph {
  std::string workspace_id;
  std::vector<ChunkGraphNode> nodes;
  std::vector<ChunkGraphEdge> edges;
  bool sampled = false;
  std::uint64_t total_chunks = 0;
};
Json chunk_graph_to_json(const ChunkGraph& graph);

// The part of a path after its last "/" or "\".
std::string_view file_name_of(std::string_view path);

// Kind sqlite on a failed read or a column of the wrong type. Chunks whose vector length is not the most
// common one (empty vectors included) are left out.
Result<ChunkGraph> build_chunk_graph(const IndexStore& store, std::string_view workspace_id,
                                     const ChunkGraphParams& params);

}  // namespace tovik
