// Why parallel connections: on an index of 100,000 chunks the scan spends most of its time inside SQLite
// reading each row's pages, not in arithmetic. Each worker scans a row-id range on a pooled reader (kept
// open between questions, so its memory mapping of the file stays warm) and fetches its own winners; the
// workers' read transactions are checked to share one snapshot ("PRAGMA data_version" unchanged around
// their start), otherwise, or on any worker failure, the scan runs again alone.
// Where the vectors are read: SQLite copies every blob it returns into the statement's own buffer (reused
// from row to row), from the mapped page when the blob lies wholly in its row's page, else gathered from
// its overflow pages (databases made with 4 KiB pages, or vectors longer than a page holds), which costs
// more; index databases are created with pages that hold a whole chunk row (workspace/index_db.cpp). That
// copy is where the scan first reads each vector from memory, and with the stepping of the rows it is
// most of what the scan costs beyond the arithmetic; no interface of SQLite hands out the page's bytes.
// The mapping stops at SQLite's compile-time limit (2 GiB in Debian's build): pages past it are read
// into the connection's page cache with a system call each.
#include "rag/vector_scan.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <latch>
#include <optional>
#include <thread>
#include <utility>

#include "core/sqlite_readers.hpp"
#include "rag/ranking.hpp"
#include "rag/vector_score.hpp"

namespace tovik {
namespace {

static_assert(std::endian::native == std::endian::little,
              "vector blobs are read in place as little-endian floats");

constexpr std::string_view kRangeScanSql = "SELECT rowid, vector FROM chunks WHERE rowid BETWEEN ?1 AND ?2";
constexpr std::string_view kFetchSql =
    "SELECT id, file_path, chunk_index, page, text FROM chunks WHERE rowid = ?1";
// Below this many rows per worker a single scan is quicker than starting threads.
constexpr std::int64_t kRowsPerWorkerMin = 4096;
constexpr unsigned kMaxWorkers = 8;
// The last reader slot is the keyword query's.
static_assert(kMaxWorkers < kSqliteReaderSlots - 1);

struct RowRange {
  std::int64_t lo = 0;
  std::int64_t hi = -1;  // inclusive; hi < lo is empty
};

// A winner with its row id, which orders candidates of different ranges by table position.
struct Winner {
  std::int64_t rowid = 0;
  RetrievedChunk chunk;
};

AppError not_a_blob(SqliteType type) {
  const char* got = "Null";
  switch (type) {
    case SqliteType::integer:
      got = "Integer";
      break;
    case SqliteType::real:
      got = "Real";
      break;
    case SqliteType::text:
      got = "Text";
      break;
    case SqliteType::blob:
      got = "Blob";
      break;
    case SqliteType::null:
      got = "Null";
      break;
  }
  return AppError::sqlite(std::string("Invalid column type ") + got + " at index: 5, expected Blob");
}

Result<std::int64_t> single_int(SqliteConnection& db, std::string_view sql) {
  auto query = db.prepare(sql);
  if (!query) return fail(std::move(query).error());
  auto row = query->step();
  if (!row) return fail(std::move(row).error());
  if (!*row || query->is_null(0)) return std::int64_t{0};
  return query->column_int64(0);
}

Result<RowRange> table_range(SqliteConnection& db) {
  auto lo = single_int(db, "SELECT min(rowid) FROM chunks");
  if (!lo) return fail(std::move(lo).error());
  auto hi = single_int(db, "SELECT max(rowid) FROM chunks");
  if (!hi) return fail(std::move(hi).error());
  return RowRange{*lo, *hi};
}

// One of the statements that scan a range in step: its current row, and the best rows of its part.
struct Part {
  Part(SqliteStatement s, std::size_t limit) : stmt(std::move(s)), top(limit) {}
  SqliteStatement stmt;
  bool live = true;
  std::int64_t rowid = 0;
  const char* row = nullptr;  // the vector's bytes, valid until this statement steps again
  TopList<std::int64_t> top;
};

// Moves `part` to its next row whose vector has `row_bytes` bytes; `live` false at the end of its rows.
Status advance(Part& part, std::size_t row_bytes) {
  while (true) {
    auto more = part.stmt.step();
    if (!more) return fail(std::move(more).error());
    if (!*more) {
      part.live = false;
      return {};
    }
    const SqliteType type = part.stmt.column_type(1);
    if (type != SqliteType::blob) return fail(not_a_blob(type));
    const std::string_view bytes = part.stmt.column_blob_view(1);
    if (bytes.size() != row_bytes) continue;  // another model's vector, none at all, or a torn blob
    part.rowid = part.stmt.column_int64(0);
    part.row = bytes.data();
    return {};
  }
}

// Scores every row of `range` into `top` (row ids only), ranking exactly as one pass in table order.
// The range is cut into kScoreBatch parts scanned by as many statements in step, so that each batch
// scores one row of every part where SQLite holds it (a blob stays valid until its statement steps
// again): no vector is copied on our side. Each part keeps its own best rows; offered again in table
// order they give the range's best with the tie-breaks of one pass.
Status score_range(SqliteConnection& db, std::span<const float> query, float q_norm_sq, RowRange range,
                   std::size_t limit, TopList<std::int64_t>& top) {
  const std::size_t row_bytes = query.size() * sizeof(float);
  const std::int64_t span = range.hi < range.lo ? 0 : range.hi - range.lo + 1;
  std::vector<Part> parts;
  parts.reserve(kScoreBatch);
  for (std::size_t k = 0; k < kScoreBatch; ++k) {
    const auto n = static_cast<std::int64_t>(kScoreBatch);
    const std::int64_t lo = range.lo + span * static_cast<std::int64_t>(k) / n;
    const std::int64_t hi = range.lo + span * static_cast<std::int64_t>(k + 1) / n - 1;
    if (hi < lo) continue;
    auto scan = db.prepare(kRangeScanSql);
    if (!scan) return fail(std::move(scan).error());
    if (auto b = scan->bind(1, lo); !b) return fail(std::move(b).error());
    if (auto b = scan->bind(2, hi); !b) return fail(std::move(b).error());
    parts.emplace_back(std::move(*scan), limit);
    if (auto moved = advance(parts.back(), row_bytes); !moved) return moved;
  }
  Part* batch[kScoreBatch];
  const char* rows[kScoreBatch];
  float scores[kScoreBatch];
  while (true) {
    std::size_t count = 0;
    for (Part& part : parts) {
      if (!part.live) continue;
      batch[count] = &part;
      rows[count] = part.row;
      ++count;
    }
    if (count == 0) break;
    cosine_similarity_rows(query, q_norm_sq, rows, count, scores);
    for (std::size_t k = 0; k < count; ++k) {
      // A NaN similarity (a stored vector holding NaN or infinities) would compare equal to everything and
      // block better rows from a full list; such a row has no usable similarity.
      if (!std::isnan(scores[k])) batch[k]->top.offer(scores[k], batch[k]->rowid);
      if (auto moved = advance(*batch[k], row_bytes); !moved) return moved;
    }
  }
  // The parts lie in table order, one after another.
  for (Part& part : parts) {
    std::vector<Scored<std::int64_t>> kept = std::move(part.top).take();
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
    for (const auto& entry : kept) top.offer(entry.score, entry.value);
  }
  return {};
}

Result<std::vector<Winner>> fetch_winners(SqliteConnection& db,
                                          const std::vector<Scored<std::int64_t>>& winners) {
  std::vector<Winner> out;
  if (winners.empty()) return out;
  auto fetch = db.prepare(kFetchSql);
  if (!fetch) return fail(std::move(fetch).error());
  out.reserve(winners.size());
  for (const auto& winner : winners) {
    if (auto reset = fetch->reset(); !reset) return fail(std::move(reset).error());
    if (auto bound = fetch->bind(1, winner.value); !bound) return fail(std::move(bound).error());
    auto row = fetch->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return fail(AppError::sqlite("chunk row vanished during the vector search"));
    auto chunk = map_chunk_row(*fetch);
    if (!chunk) return fail(std::move(chunk).error());
    chunk->score = winner.score;
    out.push_back(Winner{winner.value, std::move(*chunk)});
  }
  return out;
}

// Scan and fetch inside one read transaction on `db`, so the fetched rows are the rows that were scored.
// `started`, when given, counts down once the read transaction holds its snapshot.
Result<std::vector<Winner>> scan_in_transaction(SqliteConnection& db, std::span<const float> query,
                                                float q_norm_sq, std::size_t limit,
                                                std::optional<RowRange> range, std::latch* started) {
  const auto signal = [&] {
    if (started) std::exchange(started, nullptr)->count_down();
  };
  if (auto begun = db.exec("BEGIN"); !begun) {
    signal();
    return fail(std::move(begun).error());
  }
  Result<std::vector<Winner>> result = std::vector<Winner>{};
  RowRange whole;
  if (!range) {
    auto found = table_range(db);  // also starts the read transaction
    if (!found) result = fail(std::move(found).error());
    whole = found.value_or(RowRange{});
  } else {
    // Any read starts the snapshot; the workers must hold theirs before the version is checked again.
    if (auto first = single_int(db, "SELECT rowid FROM chunks LIMIT 1"); !first)
      result = fail(std::move(first).error());
  }
  signal();
  if (result) {
    TopList<std::int64_t> top(limit);
    if (auto scanned = score_range(db, query, q_norm_sq, range.value_or(whole), limit, top); !scanned) {
      result = fail(std::move(scanned).error());
    } else {
      result = fetch_winners(db, top.entries());
    }
  }
  (void)db.exec(result ? "COMMIT" : "ROLLBACK");
  return result;
}

std::vector<RetrievedChunk> chunks_of(std::vector<Winner> winners) {
  std::vector<RetrievedChunk> out;
  out.reserve(winners.size());
  for (Winner& w : winners) out.push_back(std::move(w.chunk));
  return out;
}

// The parallel scan; nothing when it could not run on one snapshot or a worker failed (the caller then
// scans alone and reports any error itself).
std::optional<std::vector<RetrievedChunk>> parallel_scan(SqliteConnection& db,
                                                         const std::filesystem::path& file,
                                                         std::span<const float> query, float q_norm_sq,
                                                         std::size_t limit) {
  auto range = table_range(db);
  if (!range || range->hi < range->lo) return std::nullopt;
  const std::int64_t span = range->hi - range->lo + 1;
  const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), kMaxWorkers));
  const auto workers = static_cast<unsigned>(std::min<std::int64_t>(cores, span / kRowsPerWorkerMin));
  if (workers < 2) return std::nullopt;
  auto before = single_int(db, "PRAGMA data_version");
  if (!before) return std::nullopt;

  std::vector<Result<std::vector<Winner>>> results(workers, std::vector<Winner>{});
  std::latch started(workers);
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (unsigned w = 0; w < workers; ++w) {
      const RowRange part{range->lo + span * w / workers, range->lo + span * (w + 1) / workers - 1};
      threads.emplace_back([&, w, part] {
        auto reader = lease_sqlite_reader(file, w);
        if (!reader) {
          started.count_down();
          results[w] = fail(std::move(reader).error());
          return;
        }
        results[w] = scan_in_transaction(reader->connection(), query, q_norm_sq, limit, part, &started);
      });
    }
    started.wait();
    auto after = single_int(db, "PRAGMA data_version");
    if (!after || *after != *before) {
      threads.clear();  // the workers finish; what they found came from more than one snapshot
      return std::nullopt;
    }
  }  // joins the workers
  // Each range's winners are its best `limit`; offered again in table order they give the overall best
  // `limit` with the same tie-breaks as one scan.
  std::vector<Winner> candidates;
  for (auto& r : results) {
    if (!r) return std::nullopt;
    for (Winner& w : *r) candidates.push_back(std::move(w));
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Winner& a, const Winner& b) { return a.rowid < b.rowid; });
  TopList<RetrievedChunk> top(limit);
  for (Winner& w : candidates) {
    const float score = w.chunk.score;
    top.offer(score, std::move(w.chunk));
  }
  std::vector<RetrievedChunk> out;
  for (auto& entry : std::move(top).take()) out.push_back(std::move(entry.value));
  return out;
}

}  // namespace

Result<std::vector<RetrievedChunk>> scan_chunk_vectors(const IndexStore& store, std::span<const float> query,
                                                       float q_norm_sq, std::size_t limit) {
  const std::filesystem::path file = index_db_file(store.data_dir());
  return store.with_connection([&](SqliteConnection& db) -> Result<std::vector<RetrievedChunk>> {
    if (limit > 0) {
      if (auto parallel = parallel_scan(db, file, query, q_norm_sq, limit)) return std::move(*parallel);
    }
    // Alone: on a pooled reader when one can be had (its mapping is warm), else on the store's connection.
    auto reader = lease_sqlite_reader(file, 0);
    SqliteConnection& conn = reader ? reader->connection() : db;
    auto alone = scan_in_transaction(conn, query, q_norm_sq, limit, std::nullopt, nullptr);
    if (!alone) return fail(std::move(alone).error());
    return chunks_of(std::move(*alone));
  });
}

}  // namespace tovik
