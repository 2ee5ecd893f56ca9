// Retrieval: the guards of the vector search, the keyword query, their fusion and the display names.
#include "rag/retriever.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/path_key.hpp"
#include "core/sqlite_readers.hpp"
#include "rag/keyword_query.hpp"
#include "rag/ranking.hpp"
#include "rag/vector_cache.hpp"
#include "rag/vector_scan.hpp"
#include "rag/vector_score.hpp"

namespace tovik {
namespace {

// The keyword query as one join: every matching chunk's row and text is read before the ranking. Kept for
// the rare index whose full-text rows do not all belong to a chunk (see keyword_search_on).
constexpr std::string_view kKeywordSql =
    "SELECT c.id, c.file_path, c.chunk_index, c.page, c.text, -bm25(chunks_fts) AS score FROM chunks_fts "
    "JOIN chunks c ON c.id = chunks_fts.id WHERE chunks_fts MATCH ?1 ORDER BY score DESC LIMIT ?2";
// The same ranking over the full-text rows alone, then the chunk of each row kept. The rows reach the
// bounded sort in the same order (full-text row order) with the same scores, so the kept rows, their order
// and their ties are those of the join, as long as every ranked row joins exactly one chunk.
constexpr std::string_view kKeywordRankSql =
    "SELECT rowid, -bm25(chunks_fts) AS score FROM chunks_fts WHERE chunks_fts MATCH ?1 ORDER BY score DESC "
    "LIMIT ?2";
constexpr std::string_view kKeywordChunkSql =
    "SELECT c.id, c.file_path, c.chunk_index, c.page, c.text FROM chunks_fts f JOIN chunks c ON c.id = f.id "
    "WHERE f.rowid = ?1";

// Splits a path into its components: a leading "/" is one, empty and "." components are dropped.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.starts_with('/')) out.push_back(path.substr(0, 1));
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    if (!part.empty() && part != ".") out.push_back(part);
    pos = end + 1;
  }
  return out;
}

Result<float> read_score(const SqliteStatement& row, int column) {
  const SqliteType type = row.column_type(column);
  if (type != SqliteType::real && type != SqliteType::integer) {
    return fail(
        AppError::sqlite("Invalid column type at index: " + std::to_string(column) + ", expected Real"));
  }
  return static_cast<float>(row.column_double(column));
}

Status bind_query(SqliteStatement& query, std::string_view match_expression, std::size_t limit) {
  if (auto bound = query.bind(1, match_expression); !bound) return bound;
  return query.bind(2, static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
}

// The joined query, reading every matching chunk.
Result<std::vector<RetrievedChunk>> keyword_join_on(SqliteConnection& db, std::string_view match_expression,
                                                    std::size_t limit) {
  auto query = db.prepare(kKeywordSql);
  if (!query) return fail(std::move(query).error());
  if (auto bound = bind_query(*query, match_expression, limit); !bound) return fail(std::move(bound).error());
  std::vector<RetrievedChunk> out;
  while (true) {
    auto more = query->step();
    if (!more) return fail(std::move(more).error());
    if (!*more) break;
    auto chunk = map_chunk_row(*query);
    if (!chunk) return fail(std::move(chunk).error());
    auto score = read_score(*query, 5);
    if (!score) return fail(std::move(score).error());
    chunk->score = *score;
    out.push_back(std::move(*chunk));
  }
  return out;
}

// Ranks full-text row ids, then reads the kept chunks; nothing when a kept row has no chunk, for then
// the join would have ranked without it.
Result<std::optional<std::vector<RetrievedChunk>>> keyword_ranked_on(SqliteConnection& db,
                                                                     std::string_view match_expression,
                                                                     std::size_t limit) {
  auto rank = db.prepare(kKeywordRankSql);
  if (!rank) return fail(std::move(rank).error());
  if (auto bound = bind_query(*rank, match_expression, limit); !bound) return fail(std::move(bound).error());
  std::vector<std::pair<std::int64_t, float>> kept;
  while (true) {
    auto more = rank->step();
    if (!more) return fail(std::move(more).error());
    if (!*more) break;
    auto score = read_score(*rank, 1);
    if (!score) return fail(std::move(score).error());
    kept.emplace_back(rank->column_int64(0), *score);
  }
  std::vector<RetrievedChunk> out;
  if (kept.empty()) return std::optional(std::move(out));
  auto fetch = db.prepare(kKeywordChunkSql);
  if (!fetch) return fail(std::move(fetch).error());
  out.reserve(kept.size());
  for (const auto& [rowid, score] : kept) {
    if (auto reset = fetch->reset(); !reset) return fail(std::move(reset).error());
    if (auto bound = fetch->bind(1, rowid); !bound) return fail(std::move(bound).error());
    auto row = fetch->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return std::optional<std::vector<RetrievedChunk>>();
    auto chunk = map_chunk_row(*fetch);
    if (!chunk) return fail(std::move(chunk).error());
    chunk->score = score;
    out.push_back(std::move(*chunk));
  }
  return std::optional(std::move(out));
}

// The keyword query on `db` (the store's connection or a pooled reader). The ranking and the reading of
// the kept chunks share one read transaction, so they see the same rows.
Result<std::vector<RetrievedChunk>> keyword_search_on(SqliteConnection& db, std::string_view match_expression,
                                                      std::size_t limit) {
  const bool own_transaction = !db.in_transaction();
  if (own_transaction) {
    if (auto begun = db.exec("BEGIN"); !begun) return fail(std::move(begun).error());
  }
  Result<std::vector<RetrievedChunk>> result = std::vector<RetrievedChunk>{};
  auto ranked = keyword_ranked_on(db, match_expression, limit);
  if (!ranked) {
    result = fail(std::move(ranked).error());
  } else if (*ranked) {
    result = std::move(**ranked);
  } else {
    result = keyword_join_on(db, match_expression, limit);
  }
  if (own_transaction) (void)db.exec(result ? "COMMIT" : "ROLLBACK");
  return result;
}

// The pooled reader the keyword query uses; the vector scan's workers take the slots from 0 up.
constexpr std::size_t kKeywordReader = kSqliteReaderSlots - 1;

}  // namespace

Result<std::vector<RetrievedChunk>> vector_search(const IndexStore& store, std::span<const float> query,
                                                  std::size_t limit, VectorCache* cache) {
  if (query.empty()) return std::vector<RetrievedChunk>{};
  const float q_norm_sq = squared_norm(query);
  if (q_norm_sq == 0.0f) return std::vector<RetrievedChunk>{};
  // A query that is not a number everywhere scores NaN against every row, so nothing could be taken.
  if (std::isnan(q_norm_sq)) return std::vector<RetrievedChunk>{};
  // From memory while the database is unchanged; through SQLite when the cache cannot answer.
  if (cache) {
    if (auto cached = cache->search(index_db_file(store.data_dir()), query, q_norm_sq, limit))
      return std::move(*cached);
  }
  return scan_chunk_vectors(store, query, q_norm_sq, limit);
}

Result<std::vector<RetrievedChunk>> keyword_search(const IndexStore& store, std::string_view match_expression,
                                                   std::size_t limit) {
  return store.with_connection(
      [&](SqliteConnection& db) { return keyword_search_on(db, match_expression, limit); });
}

Result<std::vector<RetrievedChunk>> search_chunks(const IndexStore& store, std::span<const float> query,
                                                  std::string_view question, const SearchParams& params) {
  if (!params.hybrid_enabled) return vector_search(store, query, params.top_k, params.cache);
  const std::size_t pool = std::max(params.top_k, params.hybrid_pool);
  const std::string expression = fts_match_expression(question);
  // The keyword query runs on a pooled reader while the vector scan runs, when a reader can be had.
  Result<std::vector<RetrievedChunk>> keyword_found = std::vector<RetrievedChunk>{};
  std::optional<SqliteReaderLease> reader;
  if (!expression.empty()) {
    if (auto leased = lease_sqlite_reader(index_db_file(store.data_dir()), kKeywordReader))
      reader.emplace(std::move(*leased));
  }
  std::jthread keyword_thread;
  if (reader) {
    keyword_thread =
        std::jthread([&] { keyword_found = keyword_search_on(reader->connection(), expression, pool); });
  }
  auto vector_hits = vector_search(store, query, pool, params.cache);
  if (keyword_thread.joinable()) keyword_thread.join();
  if (!vector_hits) return vector_hits;
  if (!reader && !expression.empty()) keyword_found = keyword_search(store, expression, pool);
  // A keyword query that fails (FTS5 rejecting the expression, say) leaves the vector hits alone.
  std::vector<RetrievedChunk> keyword_hits;
  if (keyword_found) keyword_hits = std::move(*keyword_found);
  if (keyword_hits.empty()) {
    if (vector_hits->size() > params.top_k) vector_hits->resize(params.top_k);
    return vector_hits;
  }
  return fuse_reciprocal_rank(std::move(*vector_hits), std::move(keyword_hits), params.top_k, params.rrf_k);
}

std::string chunk_display_name(const std::vector<std::string>& folders, std::string_view file_path) {
  const std::vector<std::string_view> file_parts = components(file_path);
  for (const std::string& folder : folders) {
    const std::vector<std::string_view> folder_parts = components(folder);
    if (folder_parts.size() > file_parts.size()) continue;
    if (!std::equal(folder_parts.begin(), folder_parts.end(), file_parts.begin())) continue;
    std::string rest;
    for (std::size_t i = folder_parts.size(); i < file_parts.size(); ++i) {
      if (!rest.empty()) rest.push_back('/');
      rest += file_parts[i];
    }
    return path_key_display(rest);
  }
  return chunk_file_name(file_path);
}

std::string chunk_file_name(std::string_view file_path) {
  const std::vector<std::string_view> parts = components(file_path);
  if (parts.empty() || parts.back() == "/" || parts.back() == "..") return path_key_display(file_path);
  return path_key_display(parts.back());
}

}  // namespace tovik
