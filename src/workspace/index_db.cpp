// Opening an index database, its schema and the full-text repair.
#include "workspace/index_db.hpp"

#include <string_view>

#include "core/fs.hpp"
#include "core/log.hpp"
#include "workspace/detail/column_read.hpp"

namespace tovik {
namespace {

constexpr std::string_view kLogTarget = "tovik_lib::workspace::store";

// Every statement is IF NOT EXISTS: an existing database is left as it is and gains the tables it lacks
// (bound_failures and last_index_run came later), and there are no migrations.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS files (
  path TEXT PRIMARY KEY,
  hash TEXT NOT NULL,
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  indexed_at INTEGER,
  chunk_count INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'pending',
  error TEXT
);
CREATE INDEX IF NOT EXISTS idx_files_status ON files(status);
CREATE TABLE IF NOT EXISTS bound_failures (
  path TEXT PRIMARY KEY,
  hash TEXT NOT NULL,
  FOREIGN KEY (path) REFERENCES files(path) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS last_index_run (
  slot INTEGER PRIMARY KEY CHECK (slot = 1),
  run INTEGER NOT NULL,
  started_at INTEGER NOT NULL,
  ended_at INTEGER,
  outcome TEXT
);
CREATE TABLE IF NOT EXISTS chunks (
  id TEXT PRIMARY KEY,
  file_path TEXT NOT NULL,
  file_hash TEXT NOT NULL,
  chunk_index INTEGER NOT NULL,
  page INTEGER,
  text TEXT NOT NULL,
  vector BLOB NOT NULL,
  FOREIGN KEY (file_path) REFERENCES files(path) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_chunks_file_path ON chunks(file_path);
CREATE VIRTUAL TABLE IF NOT EXISTS chunks_fts USING fts5(
  id UNINDEXED,
  text,
  tokenize = 'unicode61 remove_diacritics 2'
);
CREATE TABLE IF NOT EXISTS kg_entities (
  id TEXT PRIMARY KEY,
  key TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'concept',
  summary TEXT NOT NULL DEFAULT '',
  mention_count INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS kg_mentions (
  entity_id TEXT NOT NULL,
  chunk_id TEXT NOT NULL,
  PRIMARY KEY (entity_id, chunk_id),
  FOREIGN KEY (entity_id) REFERENCES kg_entities(id) ON DELETE CASCADE,
  FOREIGN KEY (chunk_id) REFERENCES chunks(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_kg_mentions_entity ON kg_mentions(entity_id);
CREATE INDEX IF NOT EXISTS idx_kg_mentions_chunk ON kg_mentions(chunk_id);
CREATE TABLE IF NOT EXISTS kg_relations (
  id TEXT PRIMARY KEY,
  source_id TEXT NOT NULL,
  target_id TEXT NOT NULL,
  label TEXT NOT NULL,
  evidence_chunk_id TEXT,
  weight REAL NOT NULL DEFAULT 1.0,
  FOREIGN KEY (source_id) REFERENCES kg_entities(id) ON DELETE CASCADE,
  FOREIGN KEY (target_id) REFERENCES kg_entities(id) ON DELETE CASCADE,
  FOREIGN KEY (evidence_chunk_id) REFERENCES chunks(id) ON DELETE SET NULL
);
CREATE INDEX IF NOT EXISTS idx_kg_relations_source ON kg_relations(source_id);
CREATE INDEX IF NOT EXISTS idx_kg_relations_target ON kg_relations(target_id);
CREATE TABLE IF NOT EXISTS kg_processed_chunks (
  chunk_id TEXT PRIMARY KEY,
  processed_at INTEGER NOT NULL,
  FOREIGN KEY (chunk_id) REFERENCES chunks(id) ON DELETE CASCADE
);
)sql";

constexpr std::string_view kNewDatabasePageSize = "PRAGMA page_size = 16384";

Result<std::int64_t> count_rows(SqliteConnection& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(std::move(stmt).error());
  auto row = stmt->step();
  if (!row) return fail(std::move(row).error());
  if (!*row) return fail(AppError::sqlite("count returned no row"));
  return column_read::integer(*stmt, 0);
}

struct Counts {
  std::int64_t chunks = 0;
  std::int64_t fts = 0;
  bool needs_backfill() const { return chunks > 0 && fts < chunks; }
};

Result<Counts> count_chunks_and_fts(SqliteConnection& db) {
  auto chunks = count_rows(db, "SELECT COUNT(*) FROM chunks");
  if (!chunks) return fail(std::move(chunks).error());
  // Counting the full-text table itself reads every stored text (most of a second at 100,000 chunks, on
  // every open); its size table holds one short row per document, so it gives the same count at once.
  auto fts = count_rows(db, "SELECT COUNT(*) FROM chunks_fts_docsize");
  if (!fts) fts = count_rows(db, "SELECT COUNT(*) FROM chunks_fts");
  if (!fts) return fail(std::move(fts).error());
  return Counts{*chunks, *fts};
}

}  // namespace

IndexStore::IndexStore(std::filesystem::path data_dir, SqliteConnection connection)
    : data_dir_(std::move(data_dir)), shared_(std::make_shared<Shared>(std::move(connection))) {}

std::filesystem::path index_db_file(const std::filesystem::path& data_dir) {
  return data_dir / "index.sqlite";
}

Result<IndexStore> open_index_db(const std::filesystem::path& data_dir) {
  if (auto made = create_dirs(data_dir); !made) return fail(std::move(made).error());
  auto db = SqliteConnection::open(index_db_file(data_dir));
  if (!db) return fail(std::move(db).error());
  // Only a new, empty file takes the page size (before the journal mode is set); an existing database keeps
  // its own. A chunk row (about 1,500 bytes of text and a 6 KiB vector of 1,536 floats) then fits its leaf
  // page, so a question reads each vector where it lies in the mapped file instead of SQLite copying it
  // together from a page and an overflow page (see rag/vector_scan.cpp).
  if (auto set = db->exec(kNewDatabasePageSize); !set) return fail(std::move(set).error());
  for (std::string_view pragma : {"PRAGMA journal_mode = 'WAL'", "PRAGMA synchronous = 'NORMAL'",
                                  "PRAGMA temp_store = 'MEMORY'", "PRAGMA foreign_keys = 'ON'"}) {
    if (auto set = db->exec(pragma); !set) return fail(std::move(set).error());
  }
  if (auto schema = ensure_index_schema(*db); !schema) return fail(std::move(schema).error());
  return IndexStore(data_dir, std::move(*db));
}

Status ensure_index_schema(SqliteConnection& db) {
  if (auto applied = db.exec(kSchema); !applied) return applied;
  auto before = count_chunks_and_fts(db);
  if (!before) return fail(std::move(before).error());
  if (!before->needs_backfill()) return {};
  // Two connections may open the same database at once; counting again under the write lock makes only
  // one of them rebuild, and the delete and re-insert land together or not at all.
  return with_transaction(db, [&]() -> Status {
    auto counts = count_chunks_and_fts(db);
    if (!counts) return fail(std::move(counts).error());
    if (!counts->needs_backfill()) return {};
    log_info(kLogTarget, "backfilling chunks_fts",
             {{"chunks", std::to_string(counts->chunks)}, {"fts", std::to_string(counts->fts)}});
    if (auto cleared = db.exec("DELETE FROM chunks_fts"); !cleared) return cleared;
    // Under each chunk's row id, as indexing writes them (see file_rows.cpp).
    return db.exec("INSERT INTO chunks_fts(rowid, id, text) SELECT rowid, id, text FROM chunks");
  });
}

Result<RetrievedChunk> map_chunk_row(const SqliteStatement& row) {
  RetrievedChunk chunk;
  auto id = column_read::text(row, 0);
  if (!id) return fail(std::move(id).error());
  auto file_path = column_read::text(row, 1);
  if (!file_path) return fail(std::move(file_path).error());
  auto chunk_index = column_read::integer(row, 2);
  if (!chunk_index) return fail(std::move(chunk_index).error());
  auto page = column_read::opt_integer(row, 3);
  if (!page) return fail(std::move(page).error());
  auto text = column_read::text(row, 4);
  if (!text) return fail(std::move(text).error());
  chunk.id = std::move(*id);
  chunk.file_path = std::move(*file_path);
  chunk.chunk_index = *chunk_index;
  chunk.page = *page;
  chunk.text = std::move(*text);
  return chunk;
}

Result<std::vector<RetrievedChunk>> list_all_chunks(const IndexStore& store) {
  return store.with_connection([](SqliteConnection& db) -> Result<std::vector<RetrievedChunk>> {
    auto stmt = db.prepare(
        "SELECT id, file_path, chunk_index, page, text FROM chunks ORDER BY file_path, chunk_index");
    if (!stmt) return fail(std::move(stmt).error());
    std::vector<RetrievedChunk> out;
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(std::move(row).error());
      if (!*row) break;
      auto chunk = map_chunk_row(*stmt);
      if (!chunk) return fail(std::move(chunk).error());
      out.push_back(std::move(*chunk));
    }
    return out;
  });
}

}  // namespace tovik
