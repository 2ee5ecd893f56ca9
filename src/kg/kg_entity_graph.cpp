// Each entity is described by the set of chunks that mention it (a unit-length incidence row), so
// entities mentioned together land together. The four reads are separate statements, each holding the
// connection only while it runs; the layout runs without it.
#include "kg/kg_entity_graph.hpp"

#include <unordered_map>

#include "kg/kg_layout.hpp"
#include "kg/kg_layout_spread.hpp"
#include "kg/kg_store.hpp"

namespace tovik {
namespace {

// Reads entities, relations and mentions from the index, places the entities in space and writes
// the result as JSON. The order of the entity query fixes an index for each entity, and that index
// ties together its incidence row, its point, its cluster and its node. Mentions alone feed the
// layout; relations become edges afterwards and move no node. All reading comes first, and a
// failed read or a value of the wrong type ends the build with an error instead of a partial
// graph.
struct EntityRow {
  std::string id;
  std::string name;
  std::string kind;
  std::string summary;
  std::int64_t mention_count = 0;
};

// The column number is the zero-based place in the SELECT list, not in the table: 5 for
// kg_entities means mention_count.
AppError wrong_type(std::string_view table, int column) {
  return AppError::sqlite("unexpected value type in " + std::string(table) + " column " +
                          std::to_string(column));
}

// The type is tested before reading because SQLite converts values on request, so a number would
// otherwise pass as text. A null is refused as well.
Result<std::string> text_at(const SqliteStatement& row, int column, std::string_view table) {
  if (row.column_type(column) != SqliteType::text) return fail(wrong_type(table, column));
  return row.column_text(column);
}

// Runs `sql` and hands every row to `read`, which returns Status.
template <typename Read>
Status for_each_row(const IndexStore& store, std::string_view sql, Read&& read) {
  // The whole loop runs inside the connection callback. `read` gets the same statement for each
  // row and the next step replaces its values, so it must copy out whatever it wants to keep.
  return store.with_connection([&](SqliteConnection& db) -> Status {
    auto stmt = db.prepare(sql);
    if (!stmt) return fail(std::move(stmt).error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(std::move(row).error());
      if (!*row) return {};
      // A refused row stops the loop at once. Rows handed over earlier remain in the caller's
      // vector, which the callers here abandon by returning the error.
      if (auto ok = read(*stmt); !ok) return ok;
    }
  });
}

Json node_to_json(const KgGraphNode& node) {
  Json out = Json::object();
  out["id"] = node.id;
  out["name"] = node.name;
  out["kind"] = node.kind;
  out["summary"] = node.summary;
  out["mention_count"] = node.mention_count;
  out["x"] = json_float(node.x);
  out["y"] = json_float(node.y);
  out["z"] = json_float(node.z);
  out["cluster"] = node.cluster;
  return out;
}

Json edge_to_json(const KgGraphEdge& edge) {
  Json out = Json::object();
  out["source"] = edge.source;
  out["target"] = edge.target;
  out["label"] = edge.label;
  out["weight"] = json_float(edge.weight);
  // Missing evidence is written as null, so the key is present on each edge.
  out["evidence_chunk_id"] = edge.evidence_chunk_id ? Json(*edge.evidence_chunk_id) : Json(nullptr);
  return out;
}

}  // namespace

Json kg_graph_to_json(const KgGraph& graph) {
  Json out = Json::object();
  out["workspace_id"] = graph.workspace_id;
  Json nodes = Json::array();
  for (const KgGraphNode& node : graph.nodes) nodes.push_back(node_to_json(node));
  Json edges = Json::array();
  for (const KgGraphEdge& edge : graph.edges) edges.push_back(edge_to_json(edge));
  out["nodes"] = std::move(nodes);
  out["edges"] = std::move(edges);
  out["stats"] = kg_status_to_json(graph.stats);
  out["sampled"] = graph.sampled;
  return out;
}

Result<KgGraph> build_kg_graph(const IndexStore& store, std::string_view workspace_id,
                               std::size_t max_nodes) {
  std::vector<EntityRow> entities;
  auto read_entities =
      for_each_row(store,
                   "SELECT id, key, name, kind, summary, mention_count FROM kg_entities ORDER BY "
                   "mention_count DESC, name ASC",
                   [&](const SqliteStatement& row) -> Status {
                     EntityRow e;
                     auto id = text_at(row, 0, "kg_entities");
                     if (!id) return fail(std::move(id).error());
                     // The key is checked but not kept: a row whose key is not text fails the
                     // build although no node carries the key.
                     if (row.column_type(1) != SqliteType::text) return fail(wrong_type("kg_entities", 1));
                     auto name = text_at(row, 2, "kg_entities");
                     if (!name) return fail(std::move(name).error());
                     auto kind = text_at(row, 3, "kg_entities");
                     if (!kind) return fail(std::move(kind).error());
                     auto summary = text_at(row, 4, "kg_entities");
                     if (!summary) return fail(std::move(summary).error());
                     if (row.column_type(5) != SqliteType::integer) return fail(wrong_type("kg_entities", 5));
                     entities.push_back(EntityRow{std::move(*id), std::move(*name), std::move(*kind),
                                                  std::move(*summary), row.column_int64(5)});
                     return {};
                   });
  if (!read_entities) return fail(std::move(read_entities).error());

  std::vector<KgGraphEdge> relations;
  auto read_relations = for_each_row(
      store,
      "SELECT id, source_id, target_id, label, evidence_chunk_id, weight FROM kg_relations ORDER BY weight "
      "DESC",
      [&](const SqliteStatement& row) -> Status {
        KgGraphEdge edge;
        if (row.column_type(0) != SqliteType::text) return fail(wrong_type("kg_relations", 0));
        auto source = text_at(row, 1, "kg_relations");
        if (!source) return fail(std::move(source).error());
        auto target = text_at(row, 2, "kg_relations");
        if (!target) return fail(std::move(target).error());
        auto label = text_at(row, 3, "kg_relations");
        if (!label) return fail(std::move(label).error());
        std::optional<std::string> evidence;
        // Evidence is the one column here that may be null; a null leaves the optional empty,
        // while any other non-text value is an error.
        if (row.column_type(4) != SqliteType::null) {
          auto text = text_at(row, 4, "kg_relations");
          if (!text) return fail(std::move(text).error());
          evidence = std::move(*text);
        }
        const SqliteType weight_type = row.column_type(5);
        // SQLite can hold a whole-number weight such as 1 as an integer, so both numeric types are
        // accepted and read as a double before narrowing to float.
        if (weight_type != SqliteType::real && weight_type != SqliteType::integer) {
          return fail(wrong_type("kg_relations", 5));
        }
        relations.push_back(KgGraphEdge{std::move(*source), std::move(*target), std::move(*label),
                                        static_cast<float>(row.column_double(5)), std::move(evidence)});
        return {};
      });
  if (!read_relations) return fail(std::move(read_relations).error());

  std::vector<std::pair<std::string, std::string>> mentions;
  auto read_mentions = for_each_row(store, "SELECT entity_id, chunk_id FROM kg_mentions",
                                    [&](const SqliteStatement& row) -> Status {
                                      auto entity = text_at(row, 0, "kg_mentions");
                                      if (!entity) return fail(std::move(entity).error());
                                      auto chunk = text_at(row, 1, "kg_mentions");
                                      if (!chunk) return fail(std::move(chunk).error());
                                      mentions.emplace_back(std::move(*entity), std::move(*chunk));
                                      return {};
                                    });
  if (!read_mentions) return fail(std::move(read_mentions).error());

  // The counts are taken from the store without regard to max_nodes, so a sampled graph can report
  // more entities than it has nodes.
  auto stats = kg_stats(store);
  if (!stats) return fail(std::move(stats).error());

  KgGraph graph;
  graph.workspace_id = std::string(workspace_id);
  graph.stats = *stats;
  // Without entities the graph goes back with its counts but no edges, and the layout is never
  // asked to place zero rows.
  if (entities.empty()) return graph;
  // The query sorted by mention count and then name, so cutting the tail keeps the most mentioned.
  // With 4100 entities and a cap of 4000, the last 100 go.
  if (entities.size() > max_nodes) {
    entities.resize(max_nodes);
    graph.sampled = true;
  }
  const std::size_t n = entities.size();
  std::unordered_map<std::string, std::size_t> position;
  // Maps an entity id to its row index. The map holds its own copies of the ids, which matters
  // once the strings in `entities` are moved away below.
  for (std::size_t i = 0; i < n; ++i) position.emplace(entities[i].id, i);

  // Chunks get columns in mention order. When entities were left out, only chunks that a kept entity
  // mentions get one: the others would be all-zero columns, which change no coordinate.
  std::unordered_map<std::string, std::size_t> column;
  for (const auto& [entity_id, chunk_id] : mentions) {
    if (graph.sampled && !position.contains(entity_id)) continue;
    // The size is taken before the insertion, so it is the next free column, and a chunk seen
    // again keeps its number: mentions of c7, c2, c7 give c7 column 0 and c2 column 1.
    column.try_emplace(chunk_id, column.size());
  }
  // With no mentions there would be no columns; one all-zero column keeps the row width at least
  // 1.
  const std::size_t d = std::max<std::size_t>(1, column.size());
  // One flat block, row after row, and dense: 4000 entities by 10000 chunks take 40 million
  // floats, about 160 MB.
  std::vector<float> rows(n * d, 0.0f);
  for (const auto& [entity_id, chunk_id] : mentions) {
    auto p = position.find(entity_id);
    // A mention of an entity that was cut or not read marks nothing. For the ones that pass, at()
    // finds its key, because the loop above gave a column to each chunk a kept entity mentions.
    if (p == position.end()) continue;
    // Row 2, column 3 with d = 5 is cell 13. The cell is set rather than increased, so a repeated
    // mention has no extra weight.
    rows[p->second * d + column.at(chunk_id)] = 1.0f;
  }
  // Scaling to unit length keeps widely mentioned entities from dominating: one found in 4 chunks
  // has 0.5 in each of those cells, one found in a single chunk has 1.
  for (std::size_t i = 0; i < n; ++i) unit_normalize(std::span<float>(rows.data() + i * d, d));
  std::vector<Point3> points = layout_3d(rows, n, d);
  // Swapping with an empty temporary gives the block's memory back now; clear() would keep the
  // capacity until the function returns.
  std::vector<float>().swap(rows);
  // Incidence rows are sparse: on a real workspace the three axes separate a few groups and leave the rest
  // of the entities on one spot, so crowded spots are set apart before the view draws them.
  spread_crowded_layout(points);

  std::vector<std::string> kinds;
  kinds.reserve(n);
  for (const EntityRow& e : entities) kinds.push_back(e.kind);
  const std::vector<std::uint32_t> clusters = assign_clusters(kinds);
  graph.nodes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The strings are moved out of the entity here, so its kind had to be copied for clustering
    // beforehand and nothing may read these fields afterwards.
    EntityRow& e = entities[i];
    graph.nodes.push_back(KgGraphNode{std::move(e.id), std::move(e.name), std::move(e.kind),
                                      std::move(e.summary), e.mention_count, points[i].x, points[i].y,
                                      points[i].z, clusters[i]});
  }
  for (KgGraphEdge& edge : relations) {
    // In a sampled graph an edge needs both ends among the kept nodes, otherwise it would name an
    // id the node list lacks. The surviving edges stay in order of weight.
    if (graph.sampled && (!position.contains(edge.source) || !position.contains(edge.target))) continue;
    graph.edges.push_back(std::move(edge));
  }
  return graph;
}

}  // namespace tovik
