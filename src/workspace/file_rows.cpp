// File and chunk rows of the index database.
#include "workspace/file_rows.hpp"

#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "core/uuid.hpp"
#include "workspace/detail/column_read.hpp"

namespace tovik {
namespace {

// Stores, reads and removes what the index database holds for a source file, and converts vectors
// to and from bytes. The store operations run inside with_connection, so each keeps the store's
// mutex from start to end, and the two that change several tables also go through all_or_nothing.
// Full-text rows, mentions and relations are found through the file's chunks rows, so whatever
// depends on those must be collected or deleted before the chunks go. FtsRowWriter gives a
// full-text row its chunk's row id where it can, which is what lets drop_file_fts_rows delete
// without a scan.
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559,
              "vectors are stored as IEEE 754 singles");

// The column numbers follow the SELECT in get_file_record, so the two must change together. The
// class check catches only some mix-ups: path and hash are both text, and swapping them would go
// unnoticed.
Result<FileRecord> read_file_row(const SqliteStatement& row) {
  FileRecord record;
  auto status = column_read::text(row, 6);
  if (!status) return fail(std::move(status).error());
  auto path = column_read::text(row, 0);
  if (!path) return fail(std::move(path).error());
  auto hash = column_read::text(row, 1);
  if (!hash) return fail(std::move(hash).error());
  auto size = column_read::integer(row, 2);
  if (!size) return fail(std::move(size).error());
  auto mtime = column_read::integer(row, 3);
  if (!mtime) return fail(std::move(mtime).error());
  auto indexed_at = column_read::opt_integer(row, 4);
  if (!indexed_at) return fail(std::move(indexed_at).error());
  auto chunk_count = column_read::integer(row, 5);
  if (!chunk_count) return fail(std::move(chunk_count).error());
  auto error = column_read::opt_text(row, 7);
  if (!error) return fail(std::move(error).error());
  record.path = std::move(*path);
  record.hash = std::move(*hash);
  record.size = *size;
  record.mtime = *mtime;
  record.indexed_at = *indexed_at;
  record.chunk_count = *chunk_count;
  record.status = file_status_from_text(*status);
  record.error = std::move(*error);
  return record;
}

// Full-text rows are written under the row id of their chunk, so a file's rows are found by row id
// instead of a scan of the whole full-text table for chunk ids (which made indexing quadratic). A
// database whose rows were written otherwise stays correct: rows not found that way are removed by id,
// and a row id already taken gets a fresh one.
Status drop_file_fts_rows(SqliteConnection& db, const std::string& path) {
  // Needs the chunks rows still in place. The loop deletes from chunks_fts only, so the table this
  // cursor walks does not change under it.
  auto rows = db.prepare("SELECT rowid, id FROM chunks WHERE file_path = ?1");
  if (!rows) return fail(std::move(rows).error());
  if (auto b = rows->bind(1, std::string_view(path)); !b) return b;
  // The id is compared as well because a row id alone may belong to another chunk's text, when
  // that text was stored under a row id SQLite picked. Without the check, that other chunk would
  // drop out of the full-text index.
  auto drop = db.prepare("DELETE FROM chunks_fts WHERE rowid = ?1 AND id = ?2");
  if (!drop) return fail(std::move(drop).error());
  std::int64_t wanted = 0;
  std::int64_t dropped = 0;
  while (true) {
    auto more = rows->step();
    if (!more) return fail(std::move(more).error());
    if (!*more) break;
    ++wanted;
    if (auto r = drop->reset(); !r) return r;
    if (auto b = drop->bind(1, rows->column_int64(0)); !b) return b;
    if (auto b = drop->bind(2, std::string_view(rows->column_text(1))); !b) return b;
    if (auto r = drop->run(); !r) return r;
    // A row id matches at most one row, so this adds 1 for a hit and 0 for a miss.
    dropped += db.changes();
  }
  // With 3 chunks and 2 hits, 2 differs from 3 and the slower delete by id runs; it has to scan,
  // since id is UNINDEXED in the full-text table. A file without chunks ends here with 0 equal to
  // 0.
  if (dropped == wanted) return {};
  auto by_id = db.prepare("DELETE FROM chunks_fts WHERE id IN (SELECT id FROM chunks WHERE file_path = ?1)");
  if (!by_id) return fail(std::move(by_id).error());
  if (auto b = by_id->bind(1, std::string_view(path)); !b) return b;
  return by_id->run();
}

// Prepares its three statements once and reuses them for every chunk of a file. prepare() must
// have succeeded before insert(), which dereferences the optionals without a check. The connection
// is held by reference and must outlive the writer.
class FtsRowWriter {
 public:
  explicit FtsRowWriter(SqliteConnection& db) : db_(db) {}
  Status prepare() {
    auto taken = db_.prepare("SELECT 1 FROM chunks_fts WHERE rowid = ?1");
    if (!taken) return fail(std::move(taken).error());
    auto with_rowid = db_.prepare("INSERT INTO chunks_fts (rowid, id, text) VALUES (?1, ?2, ?3)");
    if (!with_rowid) return fail(std::move(with_rowid).error());
    auto plain = db_.prepare("INSERT INTO chunks_fts (id, text) VALUES (?1, ?2)");
    if (!plain) return fail(std::move(plain).error());
    // Filled only after all three were prepared, so a failed prepare() leaves none of them set.
    taken_.emplace(std::move(*taken));
    with_rowid_.emplace(std::move(*with_rowid));
    plain_.emplace(std::move(*plain));
    return {};
  }
  Status insert(std::int64_t rowid, std::string_view id, std::string_view text) {
    // SQLite refuses to bind to a statement that has been stepped and not reset, so each reuse
    // starts with a reset.
    if (auto r = taken_->reset(); !r) return r;
    if (auto b = taken_->bind(1, rowid); !b) return b;
    auto is_taken = taken_->step();
    if (!is_taken) return fail(std::move(is_taken).error());
    // A row from the probe means the row id is occupied; the plain insert then lets SQLite choose
    // another, and the text can later be found only by its chunk id.
    SqliteStatement& insert = *is_taken ? *plain_ : *with_rowid_;
    if (auto r = insert.reset(); !r) return r;
    // Parameter positions differ between the two statements: with a row id they are rowid 1, id 2,
    // text 3; without one, id 1 and text 2.
    int at = 1;
    if (!*is_taken) {
      if (auto b = insert.bind(at++, rowid); !b) return b;
    }
    if (auto b = insert.bind(at++, id); !b) return b;
    if (auto b = insert.bind(at, text); !b) return b;
    return insert.run();
  }

 private:
  SqliteConnection& db_;
  std::optional<SqliteStatement> taken_;
  std::optional<SqliteStatement> with_rowid_;
  std::optional<SqliteStatement> plain_;
};

Status write_file_and_chunks(SqliteConnection& db, const FileRecord& file,
                             const std::vector<ChunkRow>& chunks, const CancelToken* cancel) {
  // The full-text rows are found through `chunks`, so they go first.
  if (auto dropped = drop_file_fts_rows(db, file.path); !dropped) return dropped;

  // Through the foreign keys this also removes the old chunks' mentions and processed marks.
  // Relations stay but lose their evidence chunk (ON DELETE SET NULL), whereas drop_file_rows
  // deletes them.
  auto drop_chunks = db.prepare("DELETE FROM chunks WHERE file_path = ?1");
  if (!drop_chunks) return fail(std::move(drop_chunks).error());
  if (auto b = drop_chunks->bind(1, std::string_view(file.path)); !b) return b;
  if (auto r = drop_chunks->run(); !r) return r;

  // The file row must exist before any chunk refers to it.
  auto upsert = db.prepare(
      "INSERT INTO files (path, hash, size, mtime, indexed_at, chunk_count, status, error) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL) ON CONFLICT(path) DO UPDATE SET hash=excluded.hash, "
      "size=excluded.size, mtime=excluded.mtime, indexed_at=excluded.indexed_at, "
      "chunk_count=excluded.chunk_count, status=excluded.status, error=NULL");
  // Updating in place keeps the row that bound_failures refers to. INSERT OR REPLACE would delete
  // the old row first and cascade into that table.
  if (!upsert) return fail(std::move(upsert).error());
  // All seven binds run while the list is built; the loop then returns the first failure. The
  // status and error of `file` are not read, and its chunk_count is stored as given, without
  // comparing it to the size of `chunks`.
  for (Status b : {upsert->bind(1, std::string_view(file.path)), upsert->bind(2, std::string_view(file.hash)),
                   upsert->bind(3, file.size), upsert->bind(4, file.mtime), upsert->bind(5, file.indexed_at),
                   upsert->bind(6, file.chunk_count), upsert->bind(7, std::string_view("indexed"))}) {
    if (!b) return b;
  }
  if (auto r = upsert->run(); !r) return r;

  auto insert_chunk = db.prepare(
      "INSERT INTO chunks (id, file_path, file_hash, chunk_index, page, text, vector) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (!insert_chunk) return fail(std::move(insert_chunk).error());
  FtsRowWriter fts(db);
  if (auto ready = fts.prepare(); !ready) return ready;

  for (const ChunkRow& chunk : chunks) {
    // Returning an error here makes all_or_nothing undo the deletes and upsert above too, so the
    // file's previous chunks come back. With no chunks, the token is never looked at.
    if (cancel && cancel->is_cancelled()) return fail(AppError::cancelled());
    const std::string id = uuid_v4();
    const std::string blob = vector_to_blob(chunk.vector);  // a std::string, so an empty blob is not NULL
    if (auto r = insert_chunk->reset(); !r) return r;
    // The chunk's own file_path is stored, not file.path. The two must agree: a chunk under
    // another path would be missed when this file is next replaced or removed, and the foreign key
    // rejects a path with no files row.
    for (Status b :
         {insert_chunk->bind(1, std::string_view(id)),
          insert_chunk->bind(2, std::string_view(chunk.file_path)),
          insert_chunk->bind(3, std::string_view(chunk.file_hash)), insert_chunk->bind(4, chunk.chunk_index),
          insert_chunk->bind(5, chunk.page), insert_chunk->bind(6, std::string_view(chunk.text)),
          insert_chunk->bind_blob(7, std::string_view(blob))}) {
      if (!b) return b;
    }
    if (auto r = insert_chunk->run(); !r) return r;
    // The row id has to be taken right after the chunk insert, since a later insert on the
    // connection can change it.
    if (auto r = fts.insert(db.last_insert_rowid(), id, chunk.text); !r) return r;
  }
  return {};
}

// Runs `sql` with ?1 bound to `path`.
Status run_for_path(SqliteConnection& db, std::string_view sql, const std::string& path) {
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(std::move(stmt).error());
  if (auto b = stmt->bind(1, std::string_view(path)); !b) return b;
  return stmt->run();
}

// Adds the single text column of every row `sql` gives for `path` to `out`.
Status collect_for_path(SqliteConnection& db, std::string_view sql, const std::string& path,
                        std::set<std::string>& out) {
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(std::move(stmt).error());
  if (auto b = stmt->bind(1, std::string_view(path)); !b) return b;
  while (true) {
    auto more = stmt->step();
    if (!more) return fail(std::move(more).error());
    if (!*more) return {};
    // The set folds repeats, so an entity mentioned by several chunks is checked once.
    out.insert(stmt->column_text(0));
  }
}

// One file's rows, and its share of the graph: the relations first extracted from its chunks, then
// (through the foreign keys) its chunks' mentions and processed marks. The entities those touched are
// added to `touched`.
Status drop_file_rows(SqliteConnection& db, const std::string& path, std::set<std::string>& touched) {
  constexpr std::string_view kChunks = "(SELECT id FROM chunks WHERE file_path = ?1)";
  const std::string mentioned = "SELECT entity_id FROM kg_mentions WHERE chunk_id IN " + std::string(kChunks);
  const std::string endpoints =
      "SELECT source_id FROM kg_relations WHERE evidence_chunk_id IN " + std::string(kChunks) +
      " UNION SELECT target_id FROM kg_relations WHERE evidence_chunk_id IN " + std::string(kChunks);
  // Both collections come before any delete: once the mentions and relations are gone, nothing
  // links the file to its entities.
  if (auto r = collect_for_path(db, mentioned, path, touched); !r) return r;
  if (auto r = collect_for_path(db, endpoints, path, touched); !r) return r;
  // Deleted explicitly because the foreign key would only set evidence_chunk_id to NULL, after
  // which these relations could no longer be traced to the file.
  if (auto r = run_for_path(db, "DELETE FROM kg_relations WHERE evidence_chunk_id IN " + std::string(kChunks),
                            path);
      !r)
    return r;
  if (auto r = drop_file_fts_rows(db, path); !r) return r;
  if (auto r = run_for_path(db, "DELETE FROM chunks WHERE file_path = ?1", path); !r) return r;
  return run_for_path(db, "DELETE FROM files WHERE path = ?1", path);
}

// Entities among `touched` that no chunk mentions any more and no relation joins.
Status drop_orphan_entities(SqliteConnection& db, const std::set<std::string>& touched) {
  for (const std::string& id : touched) {
    // The helper binds the entity id to ?1 here, although it calls its parameter `path`. The
    // conditions sit in the DELETE itself, so an entity still in use elsewhere simply matches no
    // row.
    if (auto r =
            run_for_path(db,
                         "DELETE FROM kg_entities WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM kg_mentions "
                         "WHERE entity_id = ?1) AND NOT EXISTS (SELECT 1 FROM kg_relations WHERE "
                         "source_id = ?1 OR target_id = ?1)",
                         id);
        !r)
      return r;
  }
  return {};
}

// Runs `body` so that its writes land together or not at all: in a transaction of its own (IMMEDIATE takes
// the write lock up front, so a concurrent writer waits in the busy handler here instead of failing
// part-way), or, inside a transaction already open on the connection (an IndexWriteBatch), under a
// savepoint that is undone on a failure, leaving the rest of that transaction as it was.
template <typename Body>
Status all_or_nothing(SqliteConnection& db, Body&& body) {
  if (!db.in_transaction()) return with_transaction(db, std::forward<Body>(body));
  if (auto saved = db.exec("SAVEPOINT file_rows"); !saved) return saved;
  Status done = body();
  // ROLLBACK TO undoes the writes but leaves the savepoint open, so the RELEASE below is needed on
  // this path as well.
  if (!done) (void)db.exec("ROLLBACK TO file_rows");
  // A failed release is reported only when the body succeeded; otherwise the body's own error is
  // the one returned.
  if (auto released = db.exec("RELEASE file_rows"); !released && done) return released;
  return done;
}

}  // namespace

FileStatus file_status_from_text(std::string_view text) {
  if (text == "error") return FileStatus::error;
  if (text == "indexed") return FileStatus::indexed;
  return FileStatus::pending;
}

std::string vector_to_blob(const std::vector<float>& vector) {
  std::string out;
  out.reserve(vector.size() * 4);
  for (float value : vector) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    // Shifting from the low byte up fixes the order whatever the host's byte order: 1.0f has the
    // bits 0x3F800000 and is written as 00 00 80 3F.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xFFu));
  }
  return out;
}

std::vector<float> vector_from_blob(std::string_view bytes) {
  std::vector<float> out;
  // A length of 6, say, gives an empty list, which a caller cannot tell from a stored empty
  // vector.
  if (bytes.size() % 4 != 0) return out;
  out.reserve(bytes.size() / 4);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t bits = 0;
    // Each byte passes through unsigned char because plain char may be signed: 0x80 would widen to
    // 0xFFFFFF80, and the OR would then spoil the higher bytes.
    for (int k = 0; k < 4; ++k)
      bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + k])) << (8 * k);
    out.push_back(std::bit_cast<float>(bits));
  }
  return out;
}

Result<std::optional<FileRecord>> get_file_record(const IndexStore& store, std::string_view path) {
  return store.with_connection([&](SqliteConnection& db) -> Result<std::optional<FileRecord>> {
    auto stmt = db.prepare(
        "SELECT path, hash, size, mtime, indexed_at, chunk_count, status, error FROM files WHERE path = ?1");
    if (!stmt) return fail(std::move(stmt).error());
    if (auto b = stmt->bind(1, path); !b) return fail(std::move(b).error());
    auto row = stmt->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return std::optional<FileRecord>();
    auto record = read_file_row(*stmt);
    if (!record) return fail(std::move(record).error());
    return std::optional<FileRecord>(std::move(*record));
  });
}

Result<std::vector<std::string>> list_file_paths(const IndexStore& store) {
  return store.with_connection([&](SqliteConnection& db) -> Result<std::vector<std::string>> {
    // The path column declares no collation, so SQLite's default BINARY comparison gives the byte
    // order.
    auto stmt = db.prepare("SELECT path FROM files ORDER BY path");
    if (!stmt) return fail(std::move(stmt).error());
    std::vector<std::string> out;
    while (true) {
      auto more = stmt->step();
      if (!more) return fail(std::move(more).error());
      if (!*more) return out;
      out.push_back(stmt->column_text(0));
    }
  });
}

Status remove_file_rows(const IndexStore& store, const std::vector<std::string>& paths) {
  // Nothing to remove, so neither the mutex nor the write lock is taken.
  if (paths.empty()) return {};
  return store.with_connection([&](SqliteConnection& db) -> Status {
    return all_or_nothing(db, [&]() -> Status {
      std::set<std::string> touched;
      for (const std::string& path : paths) {
        // A path with no rows deletes nothing and is not an error, so unknown or repeated paths do
        // no harm.
        if (auto dropped = drop_file_rows(db, path, touched); !dropped) return dropped;
      }
      // Runs after the last path: an entity mentioned in two of the removed files still has a
      // mention when only the first is gone, and would be kept if checked then.
      return drop_orphan_entities(db, touched);
    });
  });
}

Status record_file_error(const IndexStore& store, std::string_view path, std::string_view message) {
  return store.with_connection([&](SqliteConnection& db) -> Status {
    // A single statement is atomic by itself, so this needs no all_or_nothing. The empty hash and
    // zeros apply only when the row is new.
    auto stmt = db.prepare(
        "INSERT INTO files (path, hash, size, mtime, indexed_at, chunk_count, status, error) "
        "VALUES (?1, '', 0, 0, NULL, 0, 'error', ?2) ON CONFLICT(path) DO UPDATE SET status='error', "
        "error=excluded.error");
    if (!stmt) return fail(std::move(stmt).error());
    if (auto b = stmt->bind(1, path); !b) return b;
    if (auto b = stmt->bind(2, message); !b) return b;
    return stmt->run();
  });
}

Status replace_file_chunks(const IndexStore& store, const FileRecord& file,
                           const std::vector<ChunkRow>& chunks, const CancelToken* cancel) {
  return store.with_connection([&](SqliteConnection& db) -> Status {
    // A failure or cancellation inside an already open transaction undoes only this file's writes,
    // so files written earlier in it are kept.
    return all_or_nothing(db, [&] { return write_file_and_chunks(db, file, chunks, cancel); });
  });
}

}  // namespace tovik
