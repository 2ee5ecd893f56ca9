// Row by row: read the five chunk columns and the vector, decode it, score it, insert it.
#include "rag/detail/plain_vector_scan.hpp"

#include <cmath>

#include "rag/ranking.hpp"
#include "rag/vector_score.hpp"
#include "workspace/file_rows.hpp"

namespace tovik {

// Scores every stored vector against the query by cosine similarity and keeps the best `limit`
// chunks. The query's squared norm is computed once and reused for each row; an empty, zero or NaN
// query returns no results before the database is used. A database or decoding error ends the
// whole search.
Result<std::vector<RetrievedChunk>> plain_vector_search(const IndexStore& store, std::span<const float> query,
                                                        std::size_t limit) {
  if (query.empty()) return std::vector<RetrievedChunk>{};
  const float q_norm_sq = squared_norm(query);
  if (q_norm_sq == 0.0f || std::isnan(q_norm_sq)) return std::vector<RetrievedChunk>{};
  return store.with_connection([&](SqliteConnection& db) -> Result<std::vector<RetrievedChunk>> {
    auto scan = db.prepare("SELECT id, file_path, chunk_index, page, text, vector FROM chunks");
    if (!scan) return fail(std::move(scan).error());
    TopList<RetrievedChunk> top(limit);
    while (true) {
      auto more = scan->step();
      if (!more) return fail(std::move(more).error());
      if (!*more) break;
      auto chunk = map_chunk_row(*scan);
      if (!chunk) return fail(std::move(chunk).error());
      if (scan->column_type(5) != SqliteType::blob)
        return fail(AppError::sqlite("vector column is not a blob"));
      const std::vector<float> vector = vector_from_blob(scan->column_blob(5));
      // A vector of another length cannot be compared, so a 384-value row is passed over for a
      // 768-value query without failing the search.
      if (vector.size() != query.size()) continue;
      const float score = cosine_similarity(query, q_norm_sq, vector);
      // NaN has no place in an ordering, so it must not reach the top list.
      if (std::isnan(score)) continue;
      top.offer(score, std::move(*chunk));
    }
    std::vector<RetrievedChunk> out;
    for (auto& entry : std::move(top).take()) {
      entry.value.score = entry.score;
      out.push_back(std::move(entry.value));
    }
    return out;
  });
}

}  // namespace tovik
