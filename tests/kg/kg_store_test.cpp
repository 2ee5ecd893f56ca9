// The knowledge-graph rows over a real index database: keys, the merge rules of entities and relations,
// the all-or-nothing write of one chunk, the unprocessed-chunk listing, counting and clearing.
#include "kg/kg_store.hpp"

#include <gtest/gtest.h>

#include "kg/kg_seed.hpp"

namespace tovik {
namespace {

using kg_test::count_of;
using kg_test::exec;
using kg_test::seed_chunks;

// The key decides which names are the same entity, so a change here changes which rows merge.
TEST(KgStoreKeyTest, NormalizesCaseAndWhiteSpace) {
  struct Case {
    std::string_view name;
    std::string_view key;
  };
  // Runs of white space shrink to one space and vanish at the ends, and the no-break space
  // (U+00A0) and ideographic space (U+3000) count as white space too. Lowercasing covers letters
  // beyond ASCII, while the sharp s stays as it is. A blank name gives an empty key.
  const Case cases[] = {
      {"  Large   Language\tModel ", "large language model"},
      {"\u00c4RZTE", "\u00e4rzte"},
      {"   ", ""},
      {"", ""},
      {"OpenGL", "opengl"},
      {"\u00a0Stra\u00dfe\u3000Nord\u00a0", "stra\u00dfe nord"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_entity_key(c.name), c.key);
  }
}

// Starts each test with three chunks in two files: ids_[0] and ids_[1] belong to a.md, ids_[2] to
// b.md.
class KgStoreTest : public kg_test::StoreFixture {
 protected:
  void SetUp() override {
    // Must run first: it opens the database that store() refers to.
    StoreFixture::SetUp();
    ids_ = seed_chunks(store(), {{"a.md", 0, "one"}, {"a.md", 1, "two"}, {"b.md", 0, "three"}});
  }

  std::string entity_field(std::string_view key, std::string_view column) {
    return store().with_connection([&](SqliteConnection& db) {
      // A column name cannot be a bound parameter, so it is pasted into the statement; pass only
      // fixed names. The key is bound.
      auto stmt = db.prepare("SELECT " + std::string(column) + " FROM kg_entities WHERE key = ?1");
      EXPECT_TRUE(stmt);
      EXPECT_TRUE(stmt->bind(1, key));
      auto row = stmt->step();
      if (!row || !*row) return std::string("<none>");
      return stmt->column_type(0) == SqliteType::integer ? std::to_string(stmt->column_int64(0))
                                                         : stmt->column_text(0);
    });
  }

  std::vector<std::string> ids_;
};

// The mark is needed even when nothing was found; without it the chunk would stay in the list of
// unprocessed ones and be sent to the model again.
TEST_F(KgStoreTest, EmptyExtractionWritesOnlyTheProcessedMark) {
  auto counts = store_kg_extraction(store(), ids_[0], {}, {});
  ASSERT_TRUE(counts) << app_error_fmt(counts.error());
  EXPECT_EQ(counts->new_entities, 0u);
  EXPECT_EQ(counts->new_relations, 0u);
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM kg_processed_chunks"), 1);
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM kg_entities"), 0);
}

TEST_F(KgStoreTest, NamesWithTheSameKeyAreOneEntityMentionedOncePerChunk) {
  // The first two names share the key "opengl" and the third has an empty key, so three items
  // leave one entity and one mention.
  auto counts = store_kg_extraction(
      store(), ids_[0], {{"OpenGL", "Technology", std::nullopt}, {" opengl ", {}, {}}, {"  ", {}, {}}}, {});
  ASSERT_TRUE(counts) << app_error_fmt(counts.error());
  EXPECT_EQ(counts->new_entities, 1u);
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM kg_entities"), 1);
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM kg_mentions"), 1);
  EXPECT_EQ(entity_field("opengl", "name"), "OpenGL");
  EXPECT_EQ(entity_field("opengl", "mention_count"), "1");
  // A second chunk counts once more; the first name and kind stay.
  {
    auto r = store_kg_extraction(store(), ids_[1], {{"OPENGL", "library", {}}}, {});
    ASSERT_TRUE(r) << app_error_fmt(r.error());
  }
  EXPECT_EQ(entity_field("opengl", "mention_count"), "2");
  EXPECT_EQ(entity_field("opengl", "name"), "OpenGL");
  EXPECT_EQ(entity_field("opengl", "kind"), "Technology");
}

// An absent kind becomes "concept", but one that is present and blank is stored as an empty
// string.
TEST_F(KgStoreTest, KindAndSummaryDefaultsAndTheFirstNonEmptySummaryWins) {
  ASSERT_TRUE(store_kg_extraction(
      store(), ids_[0], {{"A", std::nullopt, std::nullopt}, {"B", " ", " "}, {"C", {}, " kept "}}, {}));
  EXPECT_EQ(entity_field("a", "kind"), "concept");
  EXPECT_EQ(entity_field("b", "kind"), "");
  EXPECT_EQ(entity_field("c", "summary"), "kept");
  {
    // The summary of A was still empty, so "first" fills it; C already has one and keeps it.
    auto r = store_kg_extraction(store(), ids_[1], {{"a", {}, "first"}, {"c", {}, "other"}}, {});
    ASSERT_TRUE(r) << app_error_fmt(r.error());
  }
  EXPECT_EQ(entity_field("a", "summary"), "first");
  EXPECT_EQ(entity_field("c", "summary"), "kept");
}

TEST_F(KgStoreTest, RelationsMergeByLabelCaseAndCreateMissingEndpoints) {
  // Only the first relation survives. The second joins Engine to itself once the names are
  // normalized, the third has no source and the fourth has a blank label.
  auto first = store_kg_extraction(
      store(), ids_[0], {{"Engine", {}, {}}},
      {{"Engine", "part of", "Car"}, {"Engine", "x", " engine "}, {"", "y", "Car"}, {"Engine", "  ", "Car"}});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->new_entities, 1u);  // Car came only as an endpoint
  EXPECT_EQ(first->new_relations, 1u);
  EXPECT_EQ(entity_field("car", "kind"), "concept");
  // An endpoint that was not in the entity list gets a row but no mention, so its count starts at
  // 0.
  EXPECT_EQ(entity_field("car", "mention_count"), "0");
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM kg_mentions"), 1);

  // "Part of" matches the stored label regardless of case and raises that relation's weight.
  // Direction matters, so Car to Engine becomes a second row.
  auto again =
      store_kg_extraction(store(), ids_[1], {}, {{"engine", "Part of", "car"}, {"Car", "part of", "Engine"}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->new_relations, 1u);  // only the reverse direction is new
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM kg_relations"), 2);
  auto row = store().with_connection([&](SqliteConnection& db) {
    // Selecting by source finds only Engine to Car, as the reverse row starts at car. Two
    // sightings make the weight 2, while the label and the evidence chunk stay those of the first.
    auto stmt = db.prepare(
        "SELECT r.label, r.weight, r.evidence_chunk_id FROM kg_relations r JOIN kg_entities s ON s.id = "
        "r.source_id "
        "WHERE s.key = 'engine'");
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(*stmt->step());
    return std::tuple(stmt->column_text(0), stmt->column_double(1), stmt->column_text(2));
  });
  EXPECT_EQ(std::get<0>(row), "part of");
  EXPECT_EQ(std::get<1>(row), 2.0);
  EXPECT_EQ(std::get<2>(row), ids_[0]);
}

TEST_F(KgStoreTest, AFailureHalfWayLeavesNoTraceOfTheChunk) {
  // The trigger makes only the insert of a relation fail, so entities and mentions written by the
  // same call must be rolled back with it. With no mark left either, the chunk can be tried again.
  exec(store(),
       "CREATE TRIGGER no_relations BEFORE INSERT ON kg_relations BEGIN SELECT RAISE(ABORT, 'boom'); END");
  auto counts = store_kg_extraction(store(), ids_[0], {{"A", {}, {}}, {"B", {}, {}}}, {{"A", "knows", "B"}});
  ASSERT_FALSE(counts);
  EXPECT_EQ(counts.error().kind(), ErrorKind::sqlite);
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM kg_entities"), 0);
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM kg_mentions"), 0);
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM kg_processed_chunks"), 0);
}

// Chunks can vanish between listing and storing. That counts as success with chunk_missing set, so
// callers have to look at the flag and not only at the result.
TEST_F(KgStoreTest, AChunkRemovedByAReindexIsSkippedWithoutWriting) {
  exec(store(), "DELETE FROM chunks WHERE file_path = 'b.md'");
  auto counts = store_kg_extraction(store(), ids_[2], {{"A", {}, {}}}, {});
  ASSERT_TRUE(counts) << app_error_fmt(counts.error());
  EXPECT_TRUE(counts->chunk_missing);
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM kg_entities"), 0);
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM kg_processed_chunks"), 0);
}

TEST_F(KgStoreTest, MarkingAgainReplacesTheTime) {
  ASSERT_TRUE(mark_kg_chunk_processed(store(), ids_[0]));
  // Sets an artificially old time, so the second mark is certain to be later without waiting for
  // the clock. A count of exactly 1 shows the row was replaced, not doubled.
  exec(store(), "UPDATE kg_processed_chunks SET processed_at = 5");
  ASSERT_TRUE(mark_kg_chunk_processed(store(), ids_[0]));
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM kg_processed_chunks WHERE processed_at > 5"), 1);
}

TEST_F(KgStoreTest, ListsUnprocessedChunksInFileOrderWithLimitAndSkips) {
  std::vector<kg_test::SeedChunk> more;
  // Twenty chunks make the index reach two digits, which shows whether the order is numeric.
  for (int i = 0; i < 20; ++i) more.push_back({"c.md", i, "t" + std::to_string(i)});
  seed_chunks(store(), more);
  ASSERT_TRUE(mark_kg_chunk_processed(store(), ids_[1]));
  auto first = list_unprocessed_kg_chunks(store(), 8);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 8u);
  EXPECT_EQ((*first)[0].id, ids_[0]);
  EXPECT_EQ((*first)[1].id, ids_[2]);
  EXPECT_EQ((*first)[2].file_path, "c.md");
  EXPECT_EQ((*first)[2].chunk_index, 0);
  // The eight rows are a.md 0, b.md 0 and c.md 0 to 5. Sorted as text, indices 10 to 13 would come
  // right after 1, and this row would be 13.
  EXPECT_EQ((*first)[7].chunk_index, 5);

  // Skipped ids must not use up the limit: two are skipped and two rows still come back.
  auto skipping = list_unprocessed_kg_chunks(store(), 2, {ids_[0], ids_[2]});
  ASSERT_TRUE(skipping);
  ASSERT_EQ(skipping->size(), 2u);
  EXPECT_EQ((*skipping)[0].chunk_index, 0);
  EXPECT_EQ((*skipping)[0].file_path, "c.md");

  // OR REPLACE is needed because ids_[1] already has a mark.
  exec(store(), "INSERT OR REPLACE INTO kg_processed_chunks SELECT id, 1 FROM chunks");
  auto none = list_unprocessed_kg_chunks(store(), 8);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(KgStoreTest, StatsCountAndClearEmptiesOnlyTheGraph) {
  {
    auto r = store_kg_extraction(store(), ids_[0], {{"A", {}, {}}}, {{"A", "r", "B"}});
    ASSERT_TRUE(r) << app_error_fmt(r.error());
  }
  auto stats = kg_stats(store());
  ASSERT_TRUE(stats);
  // A and the endpoint B make two entities. Comparing the dumped text also fixes the order of the
  // keys.
  EXPECT_EQ(kg_status_to_json(*stats).dump(),
            R"({"entity_count":2,"relation_count":1,"processed_chunks":1,"total_chunks":3})");
  ASSERT_TRUE(clear_kg(store()));
  ASSERT_TRUE(clear_kg(store()));  // an empty graph clears too
  stats = kg_stats(store());
  ASSERT_TRUE(stats);
  EXPECT_EQ(kg_status_to_json(*stats).dump(),
            R"({"entity_count":0,"relation_count":0,"processed_chunks":0,"total_chunks":3})");
  // The chunks and their full-text rows belong to the index, not the graph, and must survive
  // clearing.
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM chunks_fts"), 3);
}

TEST_F(KgStoreTest, ClearIsAllOrNothing) {
  {
    auto r = store_kg_extraction(store(), ids_[0], {{"A", {}, {}}}, {{"A", "r", "B"}});
    ASSERT_TRUE(r) << app_error_fmt(r.error());
  }
  // The trigger fires per deleted row, so it works only because the extraction above left a mark.
  // The relations and entities must still be there after the failed call.
  exec(store(),
       "CREATE TRIGGER keep_marks BEFORE DELETE ON kg_processed_chunks BEGIN SELECT RAISE(ABORT, 'no'); END");
  auto cleared = clear_kg(store());
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().kind(), ErrorKind::sqlite);
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM kg_relations"), 1);
  EXPECT_EQ(count_of(store(), "SELECT COUNT(*) FROM kg_entities"), 2);
}

}  // namespace
}  // namespace tovik
