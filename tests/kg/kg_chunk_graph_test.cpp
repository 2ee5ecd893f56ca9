// The passage graph built from stored chunks: sampling, the common dimension, parameters, previews,
// file names and clusters.
#include "kg/kg_chunk_graph.hpp"

#include <gtest/gtest.h>

#include "kg/kg_seed.hpp"
#include "kg/kg_text.hpp"

namespace tovik {
namespace {

// Checks how requested parameters are brought into range, how file names and previews are cut, and
// what build_chunk_graph makes of chunks seeded into a test store. The store tests seed first and
// then call graph(), which builds from what the store holds at that moment. A failed build is
// recorded as a test failure and yields an empty graph.
TEST(KgChunkGraphParamsTest, EffectiveParameters) {
  struct Case {
    std::optional<std::uint64_t> max_nodes, k;
    std::optional<float> min;
    std::uint64_t want_max, want_k;
    float want_min;
  };
  // Absent values give the defaults 4000, 6 and 0.55. Zero is raised to 1, 10000 nodes are cut to
  // 4000, and similarity is held within -1 to 1, so 1.5 becomes 1 and -3 becomes -1. A k of 500
  // passes unchanged.
  const Case cases[] = {
      {{}, {}, {}, 4000, 6, 0.55f},
      {0, 0, 1.5f, 1, 1, 1.0f},
      {10000, 500, -3.0f, 4000, 500, -1.0f},
      {4000, 1, 0.2f, 4000, 1, 0.2f},
  };
  for (const Case& c : cases) {
    const ChunkGraphParams p = chunk_graph_params(c.max_nodes, c.k, c.min);
    EXPECT_EQ(p.max_nodes, c.want_max);
    EXPECT_EQ(p.k_neighbours, c.want_k);
    EXPECT_EQ(p.min_similarity, c.want_min);
  }
}

TEST(KgChunkGraphTextTest, FileNamesAndPreviews) {
  // A backslash separates folders on every platform, as stored paths are plain text here.
  EXPECT_EQ(file_name_of("C:\\docs\\report.pdf"), "report.pdf");
  EXPECT_EQ(file_name_of("/a/b.md"), "b.md");
  EXPECT_EQ(file_name_of("plain"), "plain");
  // Nothing follows the last separator, so the name is empty and not dir.
  EXPECT_EQ(file_name_of("dir/"), "");
  EXPECT_EQ(collapsed_preview("  Alpha\n\nbeta\tgamma ", 140), "Alpha beta gamma");
  // The ellipsis comes on top of the limit: 141 characters become 140 plus the mark, while exactly
  // 140 stay whole.
  EXPECT_EQ(collapsed_preview(std::string(141, 'x'), 140), std::string(140, 'x') + "\u2026");
  EXPECT_EQ(collapsed_preview(std::string(140, 'x'), 140), std::string(140, 'x'));
  // The limit counts characters, not bytes: each of these takes two bytes in UTF-8, and two whole
  // ones remain.
  EXPECT_EQ(collapsed_preview("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9\u2026");
}

class KgChunkGraphTest : public kg_test::StoreFixture {
 protected:
  ChunkGraph graph(ChunkGraphParams params = {}) {
    auto built = build_chunk_graph(store(), "ws", params);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a graph.
    EXPECT_TRUE(built) << app_error_fmt(built.error());
    return built ? *built : ChunkGraph{};
  }
};

TEST_F(KgChunkGraphTest, EmptyWorkspace) {
  EXPECT_EQ(chunk_graph_to_json(graph()).dump(),
            R"({"workspace_id":"ws","nodes":[],"edges":[],"sampled":false,"total_chunks":0})");
}

TEST_F(KgChunkGraphTest, KeepsTheCommonDimensionAndJoinsSimilarPassages) {
  // The first two vectors have length 1 and a cosine of 0.9, above the default 0.55; the third is
  // at right angles to the first. Three numbers is the common dimension, so odd (two) and none (no
  // vector) give no node.
  kg_test::seed_chunks(store(), {{"a.md", 0, "first", {1, 0, 0}},
                                 {"b.pdf", 0, "second", {0.9f, 0.43588989f, 0}, 2},
                                 {"a.md", 1, "third", {0, 0, 1}},
                                 {"c.md", 0, "odd", {1, 0}},
                                 {"d.md", 0, "none", {}}});
  const ChunkGraph g = graph();
  EXPECT_EQ(g.total_chunks, 5u);
  // Chunks left out for their dimension still count in the total, but do not make the graph a
  // sample.
  EXPECT_FALSE(g.sampled);
  ASSERT_EQ(g.nodes.size(), 3u);
  std::map<std::string, const ChunkGraphNode*> by_text;
  for (const auto& n : g.nodes) {
    by_text[n.preview] = &n;
    for (float c : {n.x, n.y, n.z}) {
      EXPECT_GE(c, -1.0f);
      EXPECT_LE(c, 1.0f);
    }
  }
  ASSERT_TRUE(by_text.contains("second"));
  EXPECT_EQ(by_text["second"]->file_name, "b.pdf");
  EXPECT_EQ(by_text["second"]->page, 2);
  // Clusters follow the file, not the vectors: both passages are from a.md although their
  // similarity is 0.
  EXPECT_EQ(by_text["first"]->cluster, by_text["third"]->cluster);
  ASSERT_EQ(g.edges.size(), 1u);
  EXPECT_NEAR(g.edges[0].weight, 0.9f, 1e-6);
  // The source is whichever of the pair comes first in node (id) order.
  const bool first_is_earlier = by_text["first"]->id < by_text["second"]->id;
  EXPECT_EQ(g.edges[0].source, first_is_earlier ? by_text["first"]->id : by_text["second"]->id);
}

TEST_F(KgChunkGraphTest, SamplesTheFirstIdsUpToMaxNodes) {
  std::vector<kg_test::SeedChunk> chunks;
  for (int i = 0; i < 12; ++i) chunks.push_back({"f.md", i, "t", {static_cast<float>(i), 1}});
  kg_test::seed_chunks(store(), chunks);
  ChunkGraphParams p;
  p.max_nodes = 5;
  const ChunkGraph g = graph(p);
  EXPECT_TRUE(g.sampled);
  EXPECT_EQ(g.total_chunks, 12u);
  ASSERT_EQ(g.nodes.size(), 5u);
  // Strictly rising ids also rule out a node listed twice.
  for (std::size_t i = 1; i < g.nodes.size(); ++i) EXPECT_LT(g.nodes[i - 1].id, g.nodes[i].id);
  p.max_nodes = 1;
  const ChunkGraph one = graph(p);
  ASSERT_EQ(one.nodes.size(), 1u);
  // A lone node has nothing to be spread against, so it sits at 0 in cluster 0.
  EXPECT_EQ(std::tie(one.nodes[0].x, one.nodes[0].cluster), std::make_tuple(0.0f, 0u));
  EXPECT_TRUE(one.edges.empty());
}

TEST_F(KgChunkGraphTest, ChunksWithoutVectorsGiveNoNodes) {
  kg_test::seed_chunks(store(), {{"a.md", 0, "x"}, {"a.md", 1, "y"}});
  const ChunkGraph g = graph();
  EXPECT_TRUE(g.nodes.empty());
  EXPECT_EQ(g.total_chunks, 2u);
}

}  // namespace
}  // namespace tovik
