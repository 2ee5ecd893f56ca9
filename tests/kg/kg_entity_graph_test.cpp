// The entity graph built from stored rows: node and edge order, positions, clusters, the cap, and the
// passages of one entity.
#include "kg/kg_entity_graph.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kg/kg_entity_chunks.hpp"
#include "kg/kg_seed.hpp"
#include "kg/kg_store.hpp"

namespace tovik {
namespace {

using kg_test::exec;

// Builds the entity graph and the passage list of one entity from rows put into a test store, and
// checks order, positions, clusters, the cap and the JSON form. SetUp seeds four chunks and keeps
// their ids in ids_; tests then add entities and mentions by SQL, or through store_kg_extraction,
// before calling graph(). Mention counts are written by hand and do not follow from the mention
// rows, so node order and layout can be tested apart.
class KgEntityGraphTest : public kg_test::StoreFixture {
 protected:
  void SetUp() override {
    // Overriding SetUp replaces the base version, so it is called here, ahead of the seeding that
    // works on the store.
    StoreFixture::SetUp();
    // The a.md chunks are seeded in the order 1, 0, so a list in file order cannot come from
    // insertion order. The 300 characters are there to exceed the preview limit.
    ids_ = kg_test::seed_chunks(store(), {{"b.pdf", 3, "  bee\n\n text  ", {}, 4},
                                          {"a.md", 1, "a one"},
                                          {"a.md", 0, std::string(300, 'q')},
                                          {"c.md", 0, "c"}});
  }
  KgGraph graph(std::size_t cap = kKgGraphMaxNodes) {
    auto built = build_kg_graph(store(), "ws", cap);
    EXPECT_TRUE(built) << app_error_fmt(built.error());
    return built ? *built : KgGraph{};
  }
  // The id also serves as the key. Values are pasted into the SQL text, so a single quote in an
  // argument would break the statement.
  void entity(std::string_view id, std::string_view name, std::string_view kind, int mentions) {
    exec(store(), "INSERT INTO kg_entities (id, key, name, kind, summary, mention_count) VALUES ('" +
                      std::string(id) + "', '" + std::string(id) + "', '" + std::string(name) + "', '" +
                      std::string(kind) + "', '', " + std::to_string(mentions) + ")");
  }
  // chunk is a position in the seed list of SetUp, not a chunk_index: 0 is b.pdf, 1 and 2 are
  // a.md, 3 is c.md. The entity's mention_count stays as it was.
  void mention(std::string_view entity_id, std::size_t chunk) {
    exec(store(), "INSERT INTO kg_mentions (entity_id, chunk_id) VALUES ('" + std::string(entity_id) +
                      "', '" + ids_[chunk] + "')");
  }
  std::vector<std::string> ids_;
};

TEST_F(KgEntityGraphTest, EmptyGraphStillCarriesTheCounts) {
  const Json j = kg_graph_to_json(graph());
  EXPECT_EQ(j.dump(),
            R"({"workspace_id":"ws","nodes":[],"edges":[],"stats":{"entity_count":0,"relation_count":0,)"
            R"("processed_chunks":0,"total_chunks":4},"sampled":false})");
}

TEST_F(KgEntityGraphTest, NodesByMentionsThenNameAndClustersByKind) {
  entity("g", "Gamma", "concept", 9);
  entity("b", "Beta", "person", 5);
  entity("a", "Alpha", "concept", 5);
  entity("z", "Zeta", "event", 1);
  entity("l", "alpha", "event", 1);
  const KgGraph g = graph();
  std::vector<std::string> names;
  std::vector<std::uint32_t> clusters;
  for (const auto& n : g.nodes) {
    names.push_back(n.name);
    clusters.push_back(n.cluster);
  }
  // Equal counts fall back to the name in byte order, where capitals come first: Zeta stands
  // before alpha.
  EXPECT_EQ(names, (std::vector<std::string>{"Gamma", "Alpha", "Beta", "Zeta", "alpha"}));
  // Kinds are numbered as they first appear in node order: concept 0, person 1, event 2. Numbered
  // by alphabet, event would come before person.
  EXPECT_EQ(clusters, (std::vector<std::uint32_t>{0, 0, 1, 2, 2}));
  // No mentions at all: the layout puts every node on the origin, and they are set apart round it.
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    const auto& n = g.nodes[i];
    EXPECT_LT(std::hypot(n.x, n.y, n.z), 0.2f);
    for (std::size_t j = 0; j < i; ++j) {
      // Every pair must be more than 0.02 apart, while the check above keeps each node within 0.2
      // of the origin.
      EXPECT_GT(std::hypot(n.x - g.nodes[j].x, n.y - g.nodes[j].y, n.z - g.nodes[j].z), 0.02f);
    }
  }
  const Json node = kg_graph_to_json(g)["nodes"][0];
  EXPECT_FALSE(node.contains("key"));
}

TEST_F(KgEntityGraphTest, PositionsFollowSharedMentions) {
  entity("a", "A", "concept", 3);
  entity("b", "B", "concept", 2);
  entity("c", "C", "concept", 1);
  mention("a", 0);
  mention("b", 1);
  mention("c", 1);
  const KgGraph g = graph();
  // The counts 3, 2, 1 fix the order A, B, C, so the indexes below are known.
  ASSERT_EQ(g.nodes.size(), 3u);
  // B and C share their passage: close together, yet not on top of each other; A at the other end.
  const float bc =
      std::hypot(g.nodes[1].x - g.nodes[2].x, g.nodes[1].y - g.nodes[2].y, g.nodes[1].z - g.nodes[2].z);
  EXPECT_GT(bc, 0.02f);
  EXPECT_LT(bc, 0.3f);
  // The two ends lie near -1 and 1, hence a distance of about 2. The absolute value is taken
  // because either entity may be on either side.
  EXPECT_NEAR(std::fabs(g.nodes[0].x - g.nodes[1].x), 2.0f, 0.3f);
}

TEST_F(KgEntityGraphTest, TwoDisjointEntitiesSitAtOppositeEnds) {
  entity("a", "A", "concept", 2);
  entity("b", "B", "concept", 1);
  mention("a", 0);
  mention("b", 1);
  const KgGraph g = graph();
  EXPECT_NEAR(std::fabs(g.nodes[0].x), 1.0f, 1e-5);
  // The positions cancel out, so one is at 1 and the other at -1, whichever way round.
  EXPECT_NEAR(g.nodes[0].x + g.nodes[1].x, 0.0f, 1e-5);
}

TEST_F(KgEntityGraphTest, EdgesHeaviestFirstWithNullEvidence) {
  // B and C appear only in the relations and not in the entity lists, yet both edges must be in
  // the graph.
  ASSERT_TRUE(store_kg_extraction(store(), ids_[0], {{"A", {}, {}}}, {{"A", "light", "B"}}));
  ASSERT_TRUE(store_kg_extraction(store(), ids_[1], {}, {{"A", "heavy", "C"}}));
  // Makes the relation stored second the heavier one, so its first place cannot come from
  // insertion order.
  exec(store(), "UPDATE kg_relations SET weight = 3.0 WHERE label = 'heavy'");
  // Removes ids_[0], the evidence of the light edge; the edge has to stay, with null in place of
  // the chunk id.
  exec(store(), "DELETE FROM chunks WHERE file_path = 'b.pdf'");
  const Json edges = kg_graph_to_json(graph())["edges"];
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0]["label"], "heavy");
  EXPECT_EQ(edges[0]["weight"], 3.0);
  EXPECT_TRUE(edges[1]["evidence_chunk_id"].is_null());
  EXPECT_FALSE(edges[0].contains("id"));
}

TEST_F(KgEntityGraphTest, AboveTheCapKeepsTheMostMentionedAndTheirEdges) {
  entity("a", "A", "concept", 3);
  entity("b", "B", "concept", 2);
  entity("c", "C", "concept", 1);
  exec(store(),
       "INSERT INTO kg_relations (id, source_id, target_id, label, weight) VALUES ('r1','a','b','x',1),"
       "('r2','b','c','y',5)");
  // A cap of 2 drops C, and r2 goes with it although its weight of 5 is the larger, because one of
  // its ends is gone.
  const KgGraph g = graph(2);
  EXPECT_TRUE(g.sampled);
  ASSERT_EQ(g.nodes.size(), 2u);
  EXPECT_EQ(g.nodes[1].name, "B");
  ASSERT_EQ(g.edges.size(), 1u);
  EXPECT_EQ(g.edges[0].label, "x");
  // The count covers the whole store, not just the two nodes kept.
  EXPECT_EQ(g.stats.entity_count, 3u);
}

// SQLite stores text in an integer column when it cannot be converted, so the insert succeeds and
// the error must come from reading the row.
TEST_F(KgEntityGraphTest, WrongValueTypeIsASqliteError) {
  exec(store(),
       "INSERT INTO kg_entities (id, key, name, kind, summary, mention_count) VALUES "
       "('x','x','X','c','','many')");
  auto built = build_kg_graph(store(), "ws");
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().kind(), ErrorKind::sqlite);
}

TEST_F(KgEntityGraphTest, EntityPassagesInFileOrderWithPreviews) {
  entity("e", "E", "concept", 3);
  mention("e", 0);
  mention("e", 1);
  mention("e", 2);
  auto chunks = list_entity_chunks(store(), "e");
  ASSERT_TRUE(chunks);
  const Json j = kg_entity_chunks_to_json(*chunks);
  ASSERT_EQ(j.size(), 3u);
  // Sorted by file path and then index: a.md 0, a.md 1, b.pdf 3, while the mentions were added
  // with b.pdf first.
  EXPECT_EQ(j[0]["chunk_index"], 0);
  // 300 characters are cut to 240 and the ellipsis is added after them.
  EXPECT_EQ(j[0]["preview"], std::string(240, 'q') + "\u2026");
  EXPECT_EQ(j[1]["chunk_index"], 1);
  EXPECT_TRUE(j[1]["page"].is_null());
  // The seeded text has line breaks and outer spaces; the preview collapses them to single spaces
  // and trims the ends.
  EXPECT_EQ(j[2].dump(), R"({"chunk_id":")" + ids_[0] +
                             R"(","file_path":"b.pdf","chunk_index":3,"page":4,"preview":"bee text"})");
  // An unknown entity gives an empty list, not an error.
  auto none = list_entity_chunks(store(), "nobody");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace tovik
