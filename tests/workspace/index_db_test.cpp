// The index database: schema, pragmas, full-text repair at open, cascades and the all-chunks reader.
#include "workspace/index_db.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

using testing_support::TempFolder;

// Takes a connection already in hand, so it can be used inside with_connection. Failures to
// prepare or to step are both recorded as test failures, and the rows read up to then are
// returned.
std::vector<std::string> strings(SqliteConnection& db, const std::string& sql) {
  std::vector<std::string> out;
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt.has_value()) << sql;
  if (!stmt) return out;
  while (true) {
    auto row = stmt->step();
    EXPECT_TRUE(row.has_value());
    if (!row || !*row) break;
    out.push_back(stmt->is_null(0) ? "<null>" : stmt->column_text(0));
  }
  return out;
}

std::int64_t count(const IndexStore& store, const std::string& sql) {
  return store.with_connection([&](SqliteConnection& db) {
    auto values = strings(db, sql);
    return values.empty() ? -1 : std::stoll(values[0]);
  });
}

// The ASSERT sits in the lambda, so a failing statement marks the test as failed but leaves only
// the lambda; the calling test runs on.
void exec(const IndexStore& store, const std::string& sql) {
  store.with_connection([&](SqliteConnection& db) { ASSERT_TRUE(db.exec(sql).has_value()) << sql; });
}

// Writes `n` chunks of one file straight into `chunks`, without full-text rows.
void insert_chunks_without_fts(const IndexStore& store, int n) {
  // The file row comes first because chunks refer to it by foreign key. It is written even when n
  // is 0, which gives a database with one file and no chunks.
  exec(store, "INSERT INTO files (path, hash, size, mtime) VALUES ('/d/a.txt', 'h', 1, 1)");
  for (int i = 0; i < n; ++i) {
    // Ids and texts follow the loop number, as in 'c3' with 'text 3', so tests can name single
    // chunks and match full-text rows to them.
    exec(store, "INSERT INTO chunks (id, file_path, file_hash, chunk_index, text, vector) VALUES ('c" +
                    std::to_string(i) + "', '/d/a.txt', 'h', " + std::to_string(i) + ", 'text " +
                    std::to_string(i) + "', x'')");
  }
}

TEST(IndexDbTest, OpenCreatesFolderDatabaseAndWholeSchema) {
  TempFolder tmp;
  // None of the three folder levels exists yet, so opening has to create the whole chain and not
  // just the last folder.
  const auto data_dir = tmp.path() / "not" / "yet" / "there";
  auto store = open_index_db(data_dir);
  ASSERT_TRUE(store.has_value()) << app_error_fmt(store.error());
  EXPECT_TRUE(std::filesystem::exists(data_dir / "index.sqlite"));

  // Kept in name order, because it is compared as a whole with a query sorted by name. A new table
  // or index must be added here at its sorted place.
  const std::vector<std::string> want = {"bound_failures",
                                         "chunks",
                                         "chunks_fts",
                                         "files",
                                         "idx_chunks_file_path",
                                         "idx_files_status",
                                         "idx_kg_mentions_chunk",
                                         "idx_kg_mentions_entity",
                                         "idx_kg_relations_source",
                                         "idx_kg_relations_target",
                                         "kg_entities",
                                         "kg_mentions",
                                         "kg_processed_chunks",
                                         "kg_relations",
                                         "last_index_run"};
  // Indexes that SQLite makes for its own constraints have no sql text and are left out. The LIKE
  // pattern drops the helper tables of the full-text index, such as chunks_fts_data; its
  // underscore needs one more character, so chunks_fts itself stays in the list.
  auto names = store->with_connection([](SqliteConnection& db) {
    return strings(db,
                   "SELECT name FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'chunks_fts_%' "
                   "ORDER BY name");
  });
  EXPECT_EQ(names, want);

  auto fts_sql = store->with_connection([](SqliteConnection& db) {
    return strings(db, "SELECT sql FROM sqlite_master WHERE name = 'chunks_fts'");
  });
  ASSERT_EQ(fts_sql.size(), 1u);
  // The tokenizer is fixed when the table is created, and matching across accents depends on it,
  // so its setting is checked in the stored SQL.
  EXPECT_NE(fts_sql[0].find("tokenize = 'unicode61 remove_diacritics 2'"), std::string::npos);

  struct Pragma {
    const char* sql;
    const char* want;
  };
  // In SQLite's numbering, synchronous 1 is NORMAL and temp_store 2 is MEMORY. Apart from the WAL
  // mode, which the file remembers, these settings belong to the connection and must be set at
  // each open; without foreign_keys the cascades would not run.
  for (const Pragma& p : {Pragma{"PRAGMA journal_mode", "wal"}, Pragma{"PRAGMA synchronous", "1"},
                          Pragma{"PRAGMA temp_store", "2"}, Pragma{"PRAGMA foreign_keys", "1"}}) {
    SCOPED_TRACE(p.sql);
    auto got = store->with_connection([&](SqliteConnection& db) { return strings(db, p.sql); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], p.want);
  }
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM chunks"), 0);
}

// New databases get pages large enough for a chunk row with its vector; a database made with other pages
// keeps them, opens and serves its rows as before.
TEST(IndexDbTest, NewDatabasesGetLargePagesAndExistingOnesKeepTheirs) {
  TempFolder tmp;
  auto fresh = open_index_db(tmp.path() / "new");
  ASSERT_TRUE(fresh.has_value()) << app_error_fmt(fresh.error());
  EXPECT_EQ(count(*fresh, "PRAGMA page_size"), 16384);

  const auto old_dir = tmp.path() / "old";
  std::filesystem::create_directories(old_dir);
  {
    // Opened directly rather than through open_index_db, so that the file gets its page size
    // before the store sees it. The block closes this connection before the folder is opened
    // again.
    auto made = SqliteConnection::open(old_dir / "index.sqlite");
    ASSERT_TRUE(made.has_value());
    // The order matters: SQLite cannot change the page size once the database is in WAL mode, and
    // the table makes sure that pages are really written.
    ASSERT_TRUE(made->exec("PRAGMA page_size = 4096; PRAGMA journal_mode = 'WAL'; CREATE TABLE t(x)"));
  }
  auto old = open_index_db(old_dir);
  ASSERT_TRUE(old.has_value()) << app_error_fmt(old.error());
  EXPECT_EQ(count(*old, "PRAGMA page_size"), 4096);
  // The old file held only the table t, so this also shows that opening added the missing schema.
  EXPECT_EQ(count(*old, "SELECT COUNT(*) FROM chunks"), 0);
  // The page size is stored in the file, so a second open must find it unchanged.
  auto reopened = open_index_db(tmp.path() / "new");
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(count(*reopened, "PRAGMA page_size"), 16384);
}

TEST(IndexDbTest, ReopeningLeavesSchemaAndRowsAsTheyWere) {
  TempFolder tmp;
  std::vector<std::string> before;
  {
    auto store = open_index_db(tmp.path());
    ASSERT_TRUE(store.has_value());
    // With 0 chunks only the file row is written. Chunk and full-text counts are both 0, so the
    // reopen has nothing to rebuild and any difference would come from the schema step.
    insert_chunks_without_fts(*store, 0);
    before = store->with_connection(
        [](SqliteConnection& db) { return strings(db, "SELECT sql FROM sqlite_master ORDER BY name"); });
  }
  auto again = open_index_db(tmp.path());
  ASSERT_TRUE(again.has_value());
  auto after = again->with_connection(
      [](SqliteConnection& db) { return strings(db, "SELECT sql FROM sqlite_master ORDER BY name"); });
  EXPECT_EQ(before, after);
  EXPECT_EQ(count(*again, "SELECT COUNT(*) FROM files"), 1);
}

TEST(IndexDbTest, OpenRebuildsFullTextRowsWhenFewerThanChunks) {
  TempFolder tmp;
  {
    auto store = open_index_db(tmp.path());
    ASSERT_TRUE(store.has_value());
    insert_chunks_without_fts(*store, 10);
    // Four of the ten chunks get a full-text row. The rebuild is triggered by the smaller count, 4
    // against 10.
    for (int i = 0; i < 4; ++i) {
      exec(*store, "INSERT INTO chunks_fts (id, text) VALUES ('c" + std::to_string(i) + "', 'text " +
                       std::to_string(i) + "')");
    }
  }
  // The log line is read from standard output, so the capture has to start before the open and end
  // right after it.
  testing::internal::CaptureStdout();
  auto store = open_index_db(tmp.path());
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(store.has_value());
  EXPECT_NE(log.find("backfilling chunks_fts chunks=10 fts=4"), std::string::npos) << log;

  auto pairs = store->with_connection([](SqliteConnection& db) {
    return strings(db, "SELECT id || '=' || text FROM chunks_fts ORDER BY id");
  });
  // Comparing id and text pairs with the chunks shows that the four rows already present were not
  // doubled: adding all ten to them would give 14.
  auto want = store->with_connection(
      [](SqliteConnection& db) { return strings(db, "SELECT id || '=' || text FROM chunks ORDER BY id"); });
  EXPECT_EQ(pairs, want);
  EXPECT_EQ(pairs.size(), 10u);
}

TEST(IndexDbTest, OpenLeavesFullTextAloneWhenItHasAsManyOrMoreRows) {
  TempFolder tmp;
  {
    auto store = open_index_db(tmp.path());
    ASSERT_TRUE(store.has_value());
    insert_chunks_without_fts(*store, 2);
    // Three full-text rows against two chunks. Only the counts decide, not the ids, so no rebuild
    // runs, and the row "stale", which a rebuild from the chunks would not bring back, shows that
    // the table was left alone.
    for (const char* id : {"c0", "c1", "stale"}) {
      exec(*store, std::string("INSERT INTO chunks_fts (id, text) VALUES ('") + id + "', 'x')");
    }
  }
  auto store = open_index_db(tmp.path());
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM chunks_fts WHERE id = 'stale'"), 1);
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM chunks_fts"), 3);
}

// Several connections opening a damaged database at once: the rebuild happens once, under the write
// lock, so the full-text table ends with exactly one row per chunk.
TEST(IndexDbTest, ConcurrentOpensRebuildFullTextExactlyOnce) {
  TempFolder tmp;
  {
    auto store = open_index_db(tmp.path());
    ASSERT_TRUE(store.has_value());
    // Fifty chunks and no full-text rows, so each opener that looks before the rebuild is done
    // finds the table short.
    insert_chunks_without_fts(*store, 50);
  }
  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  std::vector<bool> ok(6, false);
  for (std::size_t i = 0; i < ok.size(); ++i) {
    threads.emplace_back([&, i] { ok[i] = open_index_db(tmp.path()).has_value(); });
  }
  // All openers must have finished before the capture is read, or a late log line would be missed.
  for (auto& t : threads) t.join();
  const std::string log = testing::internal::GetCapturedStdout();
  for (bool b : ok) EXPECT_TRUE(b);
  std::size_t lines = 0;
  // Counts how often the message occurs, each search starting one character after the last hit. An
  // opener that waited for the lock must find the table complete and log nothing.
  for (auto pos = log.find("backfilling chunks_fts"); pos != std::string::npos;
       pos = log.find("backfilling chunks_fts", pos + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << log;
  auto store = open_index_db(tmp.path());
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM chunks_fts"), 50);
  // Together with the total of 50 this rules out doubled rows; a second rebuild added on top would
  // give 100 rows with 50 ids.
  EXPECT_EQ(count(*store, "SELECT COUNT(DISTINCT id) FROM chunks_fts"), 50);
}

TEST(IndexDbTest, DeletingAChunkCascadesToGraphRows) {
  TempFolder tmp;
  auto store = open_index_db(tmp.path());
  ASSERT_TRUE(store.has_value());
  insert_chunks_without_fts(*store, 2);
  exec(*store,
       "INSERT INTO kg_entities (id, key, name) VALUES ('e1', 'alpha', 'Alpha'), ('e2', 'beta', 'Beta')");
  exec(*store, "INSERT INTO kg_mentions (entity_id, chunk_id) VALUES ('e1', 'c0'), ('e2', 'c1')");
  exec(*store, "INSERT INTO kg_processed_chunks (chunk_id, processed_at) VALUES ('c0', 1), ('c1', 1)");
  // The relation takes its evidence from c0, the chunk deleted below, while both of its entities
  // are meant to outlive it.
  exec(*store,
       "INSERT INTO kg_relations (id, source_id, target_id, label, evidence_chunk_id) "
       "VALUES ('r1', 'e1', 'e2', 'knows', 'c0')");

  exec(*store, "DELETE FROM chunks WHERE id = 'c0'");

  // The mention and the processed mark of c0 go with the chunk, and those of c1 stay.
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM kg_mentions WHERE chunk_id = 'c0'"), 0);
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM kg_mentions"), 1);
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM kg_processed_chunks"), 1);
  // A relation is not deleted with its evidence: the reference becomes NULL and the relation
  // stays. Both entities stay too, even e1, whose only mention is gone.
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM kg_relations WHERE evidence_chunk_id IS NULL"), 1);
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM kg_entities"), 2);
}

TEST(IndexDbTest, FullTextMatchesAcrossDiacritics) {
  TempFolder tmp;
  auto store = open_index_db(tmp.path());
  ASSERT_TRUE(store.has_value());
  // Goes straight into the full-text table, without a chunk, since only the tokenizer is under
  // test.
  exec(*store, "INSERT INTO chunks_fts (id, text) VALUES ('c1', 'Ein Café in Zürich')");
  // The two words must both match. The tokenizer lowers the case and strips the accents, so "Café"
  // is found as cafe and "Zürich" as zurich.
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM chunks_fts WHERE chunks_fts MATCH 'cafe zurich'"), 1);
}

TEST(IndexDbTest, ListAllChunksOrdersByFileThenPosition) {
  TempFolder tmp;
  auto store = open_index_db(tmp.path());
  ASSERT_TRUE(store.has_value());
  exec(*store,
       "INSERT INTO files (path, hash, size, mtime) VALUES ('b.pdf', 'h', 1, 1), ('a.md', 'h', 1, 1)");
  // Inserted as b1, a0, b0, so neither insertion order nor position alone gives the expected a0,
  // b0, b1.
  exec(*store,
       "INSERT INTO chunks (id, file_path, file_hash, chunk_index, page, text, vector) VALUES "
       "('b1', 'b.pdf', 'h', 1, 2, 'b one', x''), ('a0', 'a.md', 'h', 0, NULL, 'a zero', x''), "
       "('b0', 'b.pdf', 'h', 0, 1, 'b zero', x'')");
  auto chunks = list_all_chunks(*store);
  ASSERT_TRUE(chunks.has_value()) << app_error_fmt(chunks.error());
  ASSERT_EQ(chunks->size(), 3u);
  EXPECT_EQ((*chunks)[0].id, "a0");
  EXPECT_FALSE((*chunks)[0].page.has_value());
  EXPECT_EQ((*chunks)[1].id, "b0");
  EXPECT_EQ((*chunks)[1].page, 1);
  EXPECT_EQ((*chunks)[2].id, "b1");
  EXPECT_EQ((*chunks)[2].chunk_index, 1);
  EXPECT_EQ((*chunks)[2].text, "b one");
  // No search was made, so there is nothing to rank and the score stays at 0.
  for (const auto& c : *chunks) EXPECT_EQ(c.score, 0.0f);

  auto empty_store = open_index_db(tmp.path() / "other");
  ASSERT_TRUE(empty_store.has_value());
  // No chunks is a success with an empty list, not an error.
  auto none = list_all_chunks(*empty_store);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(IndexDbTest, ListAllChunksFailsOnPageOfWrongType) {
  TempFolder tmp;
  auto store = open_index_db(tmp.path());
  ASSERT_TRUE(store.has_value());
  exec(*store, "INSERT INTO files (path, hash, size, mtime) VALUES ('a.md', 'h', 1, 1)");
  // SQLite accepts the text 'three' as a page. The reader must then fail as a whole rather than
  // drop the row or pass it off as a chunk without a page, which is what NULL means.
  exec(*store,
       "INSERT INTO chunks (id, file_path, file_hash, chunk_index, page, text, vector) VALUES "
       "('a0', 'a.md', 'h', 0, 'three', 'text', x'')");
  auto chunks = list_all_chunks(*store);
  ASSERT_FALSE(chunks.has_value());
  EXPECT_EQ(chunks.error().kind(), ErrorKind::sqlite);
}

TEST(IndexDbTest, OpenFailsWithIoWhenFolderCannotBeMade) {
  TempFolder tmp;
  // A regular file standing where a parent folder is needed, so creating the folder below it fails
  // and the error is io, before a database comes into play.
  const auto blocker = tmp.path() / "file";
  {
    std::FILE* f = std::fopen(blocker.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  auto store = open_index_db(blocker / "data");
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().kind(), ErrorKind::io);
}

TEST(IndexDbTest, OpenFailsWithSqliteOnAFileThatIsNotADatabase) {
  TempFolder tmp;
  {
    // The file has the name the store looks for, but its content does not start with SQLite's
    // header. The folder is fine here, so the error must be of kind sqlite and not io.
    std::FILE* f = std::fopen((tmp.path() / "index.sqlite").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("this is certainly not an SQLite database file, just some text that fills a header", f);
    std::fclose(f);
  }
  auto store = open_index_db(tmp.path());
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().kind(), ErrorKind::sqlite);
}

}  // namespace
}  // namespace tovik
