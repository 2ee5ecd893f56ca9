// The sample is the first chunks by id (random UUIDs: arbitrary but stable). The neighbour search is the
// heavy part; it lives in detail/kg_neighbours and gives the same edges as the plain pairwise loop.
#include "kg/kg_chunk_graph.hpp"

#include <algorithm>
#include <map>

#include "kg/detail/kg_neighbours.hpp"
#include "kg/kg_layout.hpp"
#include "kg/kg_records.hpp"
#include "kg/kg_text.hpp"
#include "workspace/file_rows.hpp"

namespace tovik {
namespace {

// Builds a graph of text chunks from the index and writes it as JSON. build_chunk_graph reads a
// sample of rows and the total count, keeps the rows whose vectors share one length, and packs
// those into a flat n × d matrix that gives the positions and the edges; clusters come from the
// file paths instead. Results are joined by index: matrix row i, points[i], clusters[i] and
// graph.nodes[i] are the same chunk, so the kept rows must not be reordered once the matrix is
// filled. A database error or an unexpected column type ends the build with that error.
struct GraphChunkRow {
  std::string id;
  std::string file_path;
  std::int64_t chunk_index = 0;
  std::optional<std::int64_t> page;
  std::string text;
  std::vector<float> vector;
};

AppError wrong_type(int column) {
  return AppError::sqlite("unexpected value type in chunks column " + std::to_string(column));
}

// Column numbers follow the SELECT in read_sample, so the two must change together. Types are
// checked before reading because SQLite converts a mismatched value instead of failing.
Result<GraphChunkRow> map_graph_chunk_row(const SqliteStatement& row) {
  GraphChunkRow out;
  if (row.column_type(0) != SqliteType::text) return fail(wrong_type(0));
  if (row.column_type(1) != SqliteType::text) return fail(wrong_type(1));
  if (row.column_type(2) != SqliteType::integer) return fail(wrong_type(2));
  const SqliteType page = row.column_type(3);
  if (page != SqliteType::null && page != SqliteType::integer) return fail(wrong_type(3));
  if (row.column_type(4) != SqliteType::text) return fail(wrong_type(4));
  if (row.column_type(5) != SqliteType::blob) return fail(wrong_type(5));
  out.id = row.column_text(0);
  out.file_path = row.column_text(1);
  out.chunk_index = row.column_int64(2);
  if (page == SqliteType::integer) out.page = row.column_int64(3);
  out.text = row.column_text(4);
  out.vector = vector_from_blob(row.column_blob_view(5));
  return out;
}

Result<std::vector<GraphChunkRow>> read_sample(const IndexStore& store, std::uint64_t max_nodes) {
  return store.with_connection([&](SqliteConnection& db) -> Result<std::vector<GraphChunkRow>> {
    auto stmt =
        db.prepare("SELECT id, file_path, chunk_index, page, text, vector FROM chunks ORDER BY id LIMIT ?1");
    if (!stmt) return fail(std::move(stmt).error());
    // max_nodes must fit a signed 64-bit integer: a negative LIMIT means no limit to SQLite.
    if (auto b = stmt->bind(1, static_cast<std::int64_t>(max_nodes)); !b) return fail(std::move(b).error());
    std::vector<GraphChunkRow> rows;
    for (;;) {
      auto step = stmt->step();
      if (!step) return fail(std::move(step).error());
      // A false step is the end of the rows, so an empty table gives an empty list, not an error.
      if (!*step) return rows;
      auto row = map_graph_chunk_row(*stmt);
      if (!row) return fail(std::move(row).error());
      rows.push_back(std::move(*row));
    }
  });
}

Result<std::uint64_t> count_chunks(const IndexStore& store) {
  return store.with_connection([](SqliteConnection& db) -> Result<std::uint64_t> {
    auto stmt = db.prepare("SELECT COUNT(*) FROM chunks");
    if (!stmt) return fail(std::move(stmt).error());
    auto step = stmt->step();
    if (!step) return fail(std::move(step).error());
    if (!*step || stmt->column_type(0) != SqliteType::integer) return fail(wrong_type(0));
    // Clamping before the cast keeps a negative value from wrapping to a huge unsigned one.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, stmt->column_int64(0)));
  });
}

// The length most rows share; among equally common lengths the longest wins (a real embedding rather
// than a stray short one). 0 when the most common length is 0 and nothing longer ties with it.
std::size_t common_dimension(const std::vector<GraphChunkRow>& rows) {
  std::map<std::size_t, std::size_t> counts;
  for (const GraphChunkRow& row : rows) ++counts[row.vector.size()];
  std::size_t best = 0;
  std::size_t best_count = 0;
  for (const auto& [length, count] : counts) {
    // The map runs from short to long, so >= lets the longer length take a tie: counts {0: 2, 384:
    // 2} end at 384, while {0: 3, 384: 2} stay at 0.
    if (count >= best_count) {
      best = length;
      best_count = count;
    }
  }
  return best;
}

}  // namespace

// Absent arguments keep the defaults of ChunkGraphParams; given ones are forced into range, so 0
// nodes or 0 neighbours becomes 1.
ChunkGraphParams chunk_graph_params(std::optional<std::uint64_t> max_nodes,
                                    std::optional<std::uint64_t> k_neighbours,
                                    std::optional<float> min_similarity) {
  ChunkGraphParams p;
  if (max_nodes) p.max_nodes = std::clamp<std::uint64_t>(*max_nodes, 1, kChunkGraphMaxNodes);
  if (k_neighbours) p.k_neighbours = std::max<std::uint64_t>(*k_neighbours, 1);
  if (min_similarity) p.min_similarity = std::clamp(*min_similarity, -1.0f, 1.0f);
  return p;
}

// Cuts after the last slash of either kind; a path without one is returned whole, and one ending
// in a slash gives an empty name. The result is a view into `path` and must not outlive it.
std::string_view file_name_of(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

Json chunk_graph_to_json(const ChunkGraph& graph) {
  Json out = Json::object();
  out["workspace_id"] = graph.workspace_id;
  Json nodes = Json::array();
  for (const ChunkGraphNode& node : graph.nodes) {
    Json n = Json::object();
    n["id"] = node.id;
    n["file_path"] = node.file_path;
    n["file_name"] = node.file_name;
    n["chunk_index"] = node.chunk_index;
    // The key is written even without a page, as null.
    n["page"] = node.page ? Json(*node.page) : Json(nullptr);
    n["x"] = json_float(node.x);
    n["y"] = json_float(node.y);
    n["z"] = json_float(node.z);
    n["preview"] = node.preview;
    n["cluster"] = node.cluster;
    nodes.push_back(std::move(n));
  }
  Json edges = Json::array();
  for (const ChunkGraphEdge& edge : graph.edges) {
    Json e = Json::object();
    e["source"] = edge.source;
    e["target"] = edge.target;
    e["weight"] = json_float(edge.weight);
    edges.push_back(std::move(e));
  }
  out["nodes"] = std::move(nodes);
  out["edges"] = std::move(edges);
  out["sampled"] = graph.sampled;
  out["total_chunks"] = graph.total_chunks;
  return out;
}

Result<ChunkGraph> build_chunk_graph(const IndexStore& store, std::string_view workspace_id,
                                     const ChunkGraphParams& params) {
  auto rows = read_sample(store, params.max_nodes);
  if (!rows) return fail(std::move(rows).error());
  auto total = count_chunks(store);
  if (!total) return fail(std::move(total).error());
  ChunkGraph graph;
  graph.workspace_id = std::string(workspace_id);
  graph.total_chunks = *total;
  // Compares the rows read, not the nodes kept: with 10 of 10 rows read and 2 dropped for their
  // vector length, this stays false.
  graph.sampled = rows->size() < *total;
  const std::size_t d = common_dimension(*rows);
  // Covers an empty sample too: the graph keeps its totals but has no nodes or edges.
  if (d == 0) return graph;

  std::vector<GraphChunkRow> kept;
  for (GraphChunkRow& row : *rows) {
    if (row.vector.size() == d) kept.push_back(std::move(row));
  }
  const std::size_t n = kept.size();
  std::vector<float> vectors(n * d);
  for (std::size_t i = 0; i < n; ++i) {
    std::copy(kept[i].vector.begin(), kept[i].vector.end(),
              vectors.begin() + static_cast<std::ptrdiff_t>(i * d));
    // Swapping with an empty vector releases the memory at once, which clear() would not do.
    std::vector<float>().swap(kept[i].vector);
    // With unit-length rows the dot products in neighbour_edges are cosine similarities, the scale
    // min_similarity is clamped to.
    unit_normalize(std::span<float>(vectors.data() + i * d, d));
  }
  const std::vector<Point3> points = layout_3d(vectors, n, d);
  std::vector<std::string> files;
  files.reserve(n);
  for (const GraphChunkRow& row : kept) files.push_back(row.file_path);
  const std::vector<std::uint32_t> clusters = assign_clusters(files);
  const auto edges = kg_detail::neighbour_edges(vectors, n, d, params.k_neighbours, params.min_similarity);

  graph.nodes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    GraphChunkRow& row = kept[i];
    ChunkGraphNode node;
    // The name and preview are taken before file_path is moved out of the row below.
    node.file_name = std::string(file_name_of(row.file_path));
    node.preview = collapsed_preview(row.text, kChunkPreviewChars);
    node.id = std::move(row.id);
    node.file_path = std::move(row.file_path);
    node.chunk_index = row.chunk_index;
    node.page = row.page;
    node.x = points[i].x;
    node.y = points[i].y;
    node.z = points[i].z;
    node.cluster = clusters[i];
    graph.nodes.push_back(std::move(node));
  }
  graph.edges.reserve(edges.size());
  for (const auto& edge : edges) {
    // Edges hold positions among the kept rows, so every node must be in place before they are
    // turned into ids.
    graph.edges.push_back(
        ChunkGraphEdge{graph.nodes[edge.source].id, graph.nodes[edge.target].id, edge.weight});
  }
  return graph;
}

}  // namespace tovik
