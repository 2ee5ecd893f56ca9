// File and chunk rows: replacing a file's chunks, recording failures, reading rows back, vector blobs.
#include "workspace/file_rows.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/uuid.hpp"
#include "workspace/temp_folder.hpp"
#include "workspace/write_batch.hpp"

namespace tovik {
namespace {

using testing_support::TempFolder;

// Gives the first column of each row as text, with a NULL turned into "<null>" so that it shows up
// in a comparison. SQL that does not prepare fails the test and gives an empty list. An error from
// step() is treated like the end of the rows, so a query that breaks off shows up only as a
// shorter list than expected.
std::vector<std::string> column(const IndexStore& store, const std::string& sql) {
  return store.with_connection([&](SqliteConnection& db) {
    std::vector<std::string> out;
    auto stmt = db.prepare(sql);
    EXPECT_TRUE(stmt.has_value()) << sql;
    if (!stmt) return out;
    while (true) {
      auto row = stmt->step();
      if (!row || !*row) break;
      out.push_back(stmt->is_null(0) ? "<null>" : stmt->column_text(0));
    }
    return out;
  });
}

// Builds a record with fixed size and times, so tests can check the exact values on reading back.
// The hash is derived from the path: "/d/a.md" gives "hash-/d/a.md". `chunks` is only the number
// stored in the record, so callers pass the same number they give to rows_for.
FileRecord indexed_file(const std::string& path, std::int64_t chunks) {
  return FileRecord{path,   "hash-" + path,      100,         1700000000, 1700000000123,
                    chunks, FileStatus::indexed, std::nullopt};
}

// Builds rows numbered from 0 with no page and the same small vector. The text holds path and
// number, as in "/d/a.md part 0", so a test can tell from the text alone which file and position a
// row belongs to. The rows carry no id; the tests read ids back from the database.
std::vector<ChunkRow> rows_for(const std::string& path, int n) {
  std::vector<ChunkRow> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(
        ChunkRow{path, "hash-" + path, i, std::nullopt, path + " part " + std::to_string(i), {1.0f, 2.0f}});
  }
  return out;
}

// Gives each test a fresh database in its own folder. Members are destroyed in reverse order, so
// the store goes away before the folder that holds its file; keep tmp_ declared first.
class FileRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_index_db(tmp_.path());
    ASSERT_TRUE(opened.has_value());
    store_.emplace(std::move(*opened));
  }
  const IndexStore& store() const { return *store_; }

  TempFolder tmp_;
  // Empty until SetUp has opened the database. A failed ASSERT in SetUp keeps the test body from
  // running, so store() is not called on an empty optional.
  std::optional<IndexStore> store_;
};

TEST(VectorBlobTest, LittleEndianSinglesRoundTrip) {
  const std::vector<float> v = {1.0f, -2.0f, 0.5f};
  const std::string blob = vector_to_blob(v);
  // The length is given because the bytes contain zeros: without it the string would end at the
  // first byte and be empty. In little-endian order 1.0f (0x3F800000) becomes 00 00 80 3F, -2.0f
  // (0xC0000000) becomes 00 00 00 C0 and 0.5f (0x3F000000) becomes 00 00 00 3F.
  const std::string want("\x00\x00\x80\x3F\x00\x00\x00\xC0\x00\x00\x00\x3F", 12);
  EXPECT_EQ(blob, want);
  EXPECT_EQ(vector_from_blob(blob), v);
  EXPECT_TRUE(vector_to_blob({}).empty());

  struct Case {
    std::size_t bytes;
    std::size_t floats;
  };
  // A blob whose length is not a multiple of four gives no floats at all rather than the whole
  // ones it contains: 10 bytes give 0, not 2, while 16 bytes give 4.
  for (const Case c : {Case{0, 0}, Case{4, 1}, Case{10, 0}, Case{3, 0}, Case{16, 4}}) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(vector_from_blob(std::string(c.bytes, '\0')).size(), c.floats);
  }
}

TEST(FileStatusTest, OnlyExactTextsReadAsIndexedOrError) {
  struct Case {
    const char* text;
    FileStatus want;
  };
  // The match is case-sensitive, and a text that is not recognised falls back to pending instead
  // of failing.
  for (const Case c : {Case{"indexed", FileStatus::indexed}, Case{"error", FileStatus::error},
                       Case{"pending", FileStatus::pending}, Case{"Indexed", FileStatus::pending},
                       Case{"ERROR", FileStatus::pending}, Case{"", FileStatus::pending}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(file_status_from_text(c.text), c.want);
  }
}

TEST_F(FileRowsTest, ReplaceStoresFileChunksAndFullTextRows) {
  std::vector<ChunkRow> rows = rows_for("/d/a.pdf", 2);
  // Only the first row gets a page, so the query on the page column below covers both a number and
  // a NULL.
  rows[0].page = 1;
  ASSERT_TRUE(replace_file_chunks(store(), indexed_file("/d/a.pdf", 2), rows).has_value());

  auto record = get_file_record(store(), "/d/a.pdf").value();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->hash, "hash-/d/a.pdf");
  EXPECT_EQ(record->size, 100);
  EXPECT_EQ(record->mtime, 1700000000);
  EXPECT_EQ(record->indexed_at, 1700000000123);
  EXPECT_EQ(record->chunk_count, 2);
  EXPECT_EQ(record->status, FileStatus::indexed);
  EXPECT_FALSE(record->error.has_value());

  auto ids = column(store(), "SELECT id FROM chunks ORDER BY chunk_index");
  ASSERT_EQ(ids.size(), 2u);
  // The rows passed in had no ids, so these were assigned while storing.
  for (const auto& id : ids) EXPECT_TRUE(is_uuid(id)) << id;
  EXPECT_EQ(column(store(), "SELECT page FROM chunks ORDER BY chunk_index"),
            (std::vector<std::string>{"1", "<null>"}));
  // The full-text table carries the same ids as the chunks, which is what links a full-text hit to
  // its chunk.
  EXPECT_EQ(column(store(), "SELECT id FROM chunks_fts ORDER BY id"),
            column(store(), "SELECT id FROM chunks ORDER BY id"));
  // The vector {1.0f, 2.0f} is stored as 0000803F followed by 00000040. LIMIT 1 needs no order
  // here because both rows hold the same vector.
  EXPECT_EQ(column(store(), "SELECT hex(vector) FROM chunks LIMIT 1"),
            (std::vector<std::string>{"0000803F00000040"}));
}

TEST_F(FileRowsTest, ReplacingGivesNewIdsAndLeavesOtherFilesAlone) {
  ASSERT_TRUE(replace_file_chunks(store(), indexed_file("/d/a.md", 3), rows_for("/d/a.md", 3)).has_value());
  ASSERT_TRUE(replace_file_chunks(store(), indexed_file("/d/b.md", 1), rows_for("/d/b.md", 1)).has_value());
  // Both id lists are taken before the second replace: the first to show that none of a.md's ids
  // is used again, the second to show that b.md keeps its own.
  const auto old_ids = column(store(), "SELECT id FROM chunks WHERE file_path = '/d/a.md'");
  const auto other = column(store(), "SELECT id FROM chunks WHERE file_path = '/d/b.md'");

  ASSERT_TRUE(replace_file_chunks(store(), indexed_file("/d/a.md", 2), rows_for("/d/a.md", 2)).has_value());

  // Ordered by id because the list is compared below with a full-text query in the same order; the
  // ids do not follow the chunk positions.
  const auto new_ids = column(store(), "SELECT id FROM chunks WHERE file_path = '/d/a.md' ORDER BY id");
  ASSERT_EQ(new_ids.size(), 2u);
  for (const auto& id : new_ids) EXPECT_EQ(std::find(old_ids.begin(), old_ids.end(), id), old_ids.end());
  EXPECT_EQ(column(store(),
                   "SELECT id FROM chunks_fts WHERE id IN (SELECT id FROM chunks WHERE file_path = "
                   "'/d/a.md') ORDER BY id"),
            new_ids);
  // Two new rows of a.md and one of b.md. Had the three old rows of a.md stayed behind, the count
  // would be 6.
  EXPECT_EQ(column(store(), "SELECT COUNT(*) FROM chunks_fts"), (std::vector<std::string>{"3"}));
  EXPECT_EQ(column(store(), "SELECT id FROM chunks WHERE file_path = '/d/b.md'"), other);
}

// Full-text rows written by other means sit under other row ids (here shifted so that they collide with
// the row ids new chunks get): replacing still removes exactly the file's rows and keeps every other.
TEST_F(FileRowsTest, ReplaceKeepsFullTextInStepWhenItsRowIdsDoNotFollowTheChunks) {
  ASSERT_TRUE(replace_file_chunks(store(), indexed_file("/d/a.md", 3), rows_for("/d/a.md", 3)).has_value());
  ASSERT_TRUE(replace_file_chunks(store(), indexed_file("/d/b.md", 2), rows_for("/d/b.md", 2)).has_value());
  store().with_connection([](SqliteConnection& db) {
    // The shift is made in two steps, first far away and then back, so no row is moved onto a row
    // id that another still holds. The net shift is +5: row ids 1 to 5 end up as 6 to 10, which is
    // where the next chunks would be numbered.
    ASSERT_TRUE(db.exec("UPDATE chunks_fts SET rowid = rowid + 1000").has_value());
    ASSERT_TRUE(db.exec("UPDATE chunks_fts SET rowid = rowid - 995").has_value());
  });
  ASSERT_TRUE(replace_file_chunks(store(), indexed_file("/d/a.md", 4), rows_for("/d/a.md", 4)).has_value());
  ASSERT_TRUE(replace_file_chunks(store(), indexed_file("/d/b.md", 1), rows_for("/d/b.md", 1)).has_value());

  const auto chunk_ids = column(store(), "SELECT id FROM chunks ORDER BY id");
  // Four chunks of a.md and one of b.md.
  EXPECT_EQ(chunk_ids.size(), 5u);
  EXPECT_EQ(column(store(), "SELECT id FROM chunks_fts ORDER BY id"), chunk_ids);
  // Equal id lists would not show a full-text row that holds another chunk's text, so the join
  // also compares the texts.
  EXPECT_EQ(
      column(store(), "SELECT count(*) FROM chunks_fts f JOIN chunks c ON c.id = f.id AND c.text = f.text"),
      (std::vector<std::string>{"5"}));
}

TEST_F(FileRowsTest, ReplaceWithNoChunksClearsOldOnesAndKeepsTheFileIndexed) {
  ASSERT_TRUE(replace_file_chunks(store(), indexed_file("/d/a.md", 2), rows_for("/d/a.md", 2)).has_value());
  FileRecord file = indexed_file("/d/a.md", 0);
  file.status = FileStatus::pending;  // the stored status is indexed whatever the record says
  // An empty row list is valid input: the old chunks and their full-text rows go, while the file
  // keeps its row with a chunk count of 0.
  ASSERT_TRUE(replace_file_chunks(store(), file, {}).has_value());
  EXPECT_EQ(column(store(), "SELECT COUNT(*) FROM chunks"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(column(store(), "SELECT COUNT(*) FROM chunks_fts"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(column(store(), "SELECT status || ':' || chunk_count FROM files"),
            (std::vector<std::string>{"indexed:0"}));
}

// A replace that fails part-way, on a database error or because the job was cancelled while it stored,
// rolls back: the file's rows are exactly as before.
TEST_F(FileRowsTest, FailedReplaceLeavesEverythingAsBefore) {
  ASSERT_TRUE(replace_file_chunks(store(), indexed_file("/d/a.md", 2), rows_for("/d/a.md", 2)).has_value());
  // The ids are part of the snapshot. A replace gives chunks new ids, so equal snapshots mean the
  // old rows came back and were not written again with the same text.
  const auto chunks_before = column(store(), "SELECT id || text FROM chunks ORDER BY id");
  const auto fts_before = column(store(), "SELECT id || text FROM chunks_fts ORDER BY id");
  const auto file_before = column(store(), "SELECT hash || size || chunk_count || status FROM files");

  // Cancelled before the call, so the first look at the token already stops the store. The cases
  // below hold a plain pointer to it, so it has to live until the loop ends.
  const auto cancelled = CancelToken::make();
  cancelled->cancel();
  struct Case {
    const char* name;
    bool foreign_file;          // the second row names a file that has no files row
    const CancelToken* cancel;  // looked at before each chunk
    ErrorKind kind;
  };
  // The foreign key fails the second insert, after the deletes, the upsert and the first insert have run;
  // the cancelled token stops the store after the deletes and the upsert.
  const Case cases[] = {{"database error", true, nullptr, ErrorKind::sqlite},
                        {"cancelled", false, cancelled.get(), ErrorKind::cancelled}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ChunkRow> rows = rows_for("/d/a.md", 2);
    if (c.foreign_file) rows[1].file_path = "/d/elsewhere.md";
    FileRecord changed = indexed_file("/d/a.md", 2);
    // A hash different from the stored one, so that a file row left over from the undone upsert
    // would show in the comparison below.
    changed.hash = "new-hash";
    auto replaced = replace_file_chunks(store(), changed, rows, c.cancel);
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().kind(), c.kind);

    EXPECT_EQ(column(store(), "SELECT id || text FROM chunks ORDER BY id"), chunks_before);
    EXPECT_EQ(column(store(), "SELECT id || text FROM chunks_fts ORDER BY id"), fts_before);
    EXPECT_EQ(column(store(), "SELECT hash || size || chunk_count || status FROM files"), file_before);
  }
  // The connection is usable again afterwards (no transaction left open).
  EXPECT_TRUE(replace_file_chunks(store(), indexed_file("/d/a.md", 1), rows_for("/d/a.md", 1)).has_value());
}

// An indexing run's batch: its files reach other connections together at the commit, a file that fails
// inside it is undone alone, and the connection's cache goes back to the default afterwards.
TEST_F(FileRowsTest, ABatchCommitsItsFilesTogetherAndUndoesAFailedOneAlone) {
  // A second connection to the same database. It sees only what has been committed, which makes it
  // the witness for when the batch's files become visible.
  auto other = open_index_db(tmp_.path());
  ASSERT_TRUE(other.has_value());
  // SQLite reads a negative cache_size as KiB, so the -65536 expected inside the batch is 64 MiB,
  // and the -2000 expected after it is SQLite's usual default.
  const auto cache = [&] { return column(store(), "PRAGMA cache_size"); };
  {
    // The largest chunk count together with an hour's limit keeps the batch from committing by
    // itself, so the explicit commit below is what publishes the files.
    IndexWriteBatch batch(store(), IndexWriteBatch::kMaxChunks, std::chrono::hours(1));
    EXPECT_EQ(cache(), std::vector<std::string>{"-65536"});
    ASSERT_TRUE(batch.begin().has_value());
    ASSERT_TRUE(replace_file_chunks(store(), indexed_file("/d/a.md", 2), rows_for("/d/a.md", 2)).has_value());
    std::vector<ChunkRow> broken = rows_for("/d/b.md", 2);
    broken[1].file_path = "/d/elsewhere.md";  // the foreign key fails the second insert
    // This replace fails between two good ones. a.md before it must survive, and c.md after it
    // must still be accepted into the same open batch.
    EXPECT_FALSE(replace_file_chunks(store(), indexed_file("/d/b.md", 2), broken).has_value());
    ASSERT_TRUE(replace_file_chunks(store(), indexed_file("/d/c.md", 1), rows_for("/d/c.md", 1)).has_value());
    // Three chunks stand for the two of a.md and the one of c.md; those of the failed b.md do not
    // count.
    ASSERT_TRUE(batch.written(3).has_value());  // neither full nor an hour old: still open
    EXPECT_TRUE(column(*other, "SELECT path FROM files").empty());
    ASSERT_TRUE(batch.commit().has_value());
    EXPECT_EQ(column(*other, "SELECT path FROM files ORDER BY path"),
              (std::vector<std::string>{"/d/a.md", "/d/c.md"}));
    // Full-text rows are published by the same commit as the files, and the first chunk of b.md,
    // inserted before the failure, has left no text behind.
    EXPECT_EQ(column(*other, "SELECT text FROM chunks_fts ORDER BY text"),
              (std::vector<std::string>{"/d/a.md part 0", "/d/a.md part 1", "/d/c.md part 0"}));
  }
  // Read once the batch has gone out of scope.
  EXPECT_EQ(cache(), std::vector<std::string>{"-2000"});
}

// A file that fails before it was ever indexed still gets a row, so the failure can be shown. Its
// hash, size and time are blank values, and the missing indexed_at tells it apart from a file that
// was indexed earlier and failed later.
TEST_F(FileRowsTest, RecordErrorOnNewPathCreatesAnEmptyErrorRow) {
  ASSERT_TRUE(record_file_error(store(), "/d/bad.pdf", "parse error").has_value());
  auto record = get_file_record(store(), "/d/bad.pdf").value();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->hash, "");
  EXPECT_EQ(record->size, 0);
  EXPECT_EQ(record->mtime, 0);
  EXPECT_FALSE(record->indexed_at.has_value());
  EXPECT_EQ(record->chunk_count, 0);
  EXPECT_EQ(record->status, FileStatus::error);
  EXPECT_EQ(record->error, "parse error");
}

// A failure on a file already indexed changes only status and error. The old hash, times and
// chunks stay, so its earlier text can still be found; a later successful replace sets the status
// back and clears the error.
TEST_F(FileRowsTest, RecordErrorOnIndexedFileKeepsItsRowAndChunks) {
  ASSERT_TRUE(replace_file_chunks(store(), indexed_file("/d/a.md", 2), rows_for("/d/a.md", 2)).has_value());
  ASSERT_TRUE(record_file_error(store(), "/d/a.md", "boom").has_value());
  auto record = get_file_record(store(), "/d/a.md").value();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->hash, "hash-/d/a.md");
  EXPECT_EQ(record->size, 100);
  EXPECT_EQ(record->indexed_at, 1700000000123);
  EXPECT_EQ(record->chunk_count, 2);
  EXPECT_EQ(record->status, FileStatus::error);
  EXPECT_EQ(record->error, "boom");
  EXPECT_EQ(column(store(), "SELECT COUNT(*) FROM chunks_fts"), (std::vector<std::string>{"2"}));

  ASSERT_TRUE(replace_file_chunks(store(), indexed_file("/d/a.md", 1), rows_for("/d/a.md", 1)).has_value());
  record = get_file_record(store(), "/d/a.md").value();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->status, FileStatus::indexed);
  EXPECT_FALSE(record->error.has_value());
}

TEST_F(FileRowsTest, GetFileRecordGivesNothingForMissingOrUnreadableRows) {
  // A path without a row is a success holding an empty optional, not an error, so callers have to
  // check two levels.
  EXPECT_FALSE(get_file_record(store(), "/nowhere").value().has_value());
  // Written with plain SQL because the normal functions would not produce such rows: one status in
  // the wrong case and one size that is text. SQLite keeps a text that is not a number even in an
  // integer column.
  store().with_connection([](SqliteConnection& db) {
    ASSERT_TRUE(
        db.exec("INSERT INTO files (path, hash, size, mtime, status) VALUES ('/cap', 'h', 1, 1, 'Indexed'), "
                "('/odd', 'h', 'big', 1, 'indexed')")
            .has_value());
  });
  auto cap = get_file_record(store(), "/cap").value();
  ASSERT_TRUE(cap.has_value());
  EXPECT_EQ(cap->status, FileStatus::pending);
  // A row that cannot be read is a database error, not a missing row: the caller must not take the
  // file for never indexed.
  auto odd = get_file_record(store(), "/odd");
  ASSERT_FALSE(odd.has_value());
  EXPECT_EQ(odd.error().kind(), ErrorKind::sqlite);
}

}  // namespace
}  // namespace tovik
