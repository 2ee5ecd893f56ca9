// Retrieval over one workspace's index database: the vector scan by cosine similarity, the bm25 keyword
// query, their fusion (search_chunks), and the display names of a chunk's file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "workspace/index_db.hpp"

namespace tovik {

class VectorCache;

// Retrieval tuning taken from the settings by the caller, and where the vectors may come from.
struct SearchParams {
  std::size_t top_k = 8;
  bool hybrid_enabled = true;
  std::size_t hybrid_pool = 30;
  std::uint64_t rrf_k = 60;
  VectorCache* cache = nullptr;  // the process's vector cache; must outlive the search
};

// At most `limit` chunks by descending cosine similarity to `query` (score = the similarity), ties in
// table order. Empty for an empty or all-zero query. Rows whose vector has another length are skipped,
// and so are rows whose similarity is not a number. The vectors come from `cache` (when given) while the
// database is unchanged (rag/vector_cache.hpp), else from a scan that reads only row ids and vectors;
// either way the winners are fetched afterwards in a read transaction that holds the vectors scored.
// Kind sqlite on a failed statement or a vector column that is not a blob.
Result<std::vector<RetrievedChunk>> vector_search(const IndexStore& store, std::span<const float> query,
                                                  std::size_t limit, VectorCache* cache = nullptr);

// The bm25 keyword query: at most `limit` chunks matching the FTS5 expression, best first, score =
// -bm25. Row ids are ranked first and only the kept rows' chunks are read. The expression is bound,
// never spliced; kind sqlite when FTS5 rejects it.
Result<std::vector<RetrievedChunk>> keyword_search(const IndexStore& store, std::string_view match_expression,
                                                   std::size_t limit);

// The vector search alone, or with hybrid search on, fused with the keyword search of `question` by
// reciprocal rank fusion over pools of max(top_k, hybrid_pool). A failing keyword query counts as no
// keyword hits. At most top_k chunks, best first. Kind sqlite from the vector search.
Result<std::vector<RetrievedChunk>> search_chunks(const IndexStore& store, std::span<const float> query,
                                                  std::string_view question, const SearchParams& params);

// The file path relative to the first folder that contains it, component by component ("" when it is
// the folder itself); chunk_file_name when no folder does.
std::string chunk_display_name(const std::vector<std::string>& folders, std::string_view file_path);

// The last component of the path (trailing separators ignored); the whole path when there is none
// (empty, a bare root, or a final "..").
std::string chunk_file_name(std::string_view file_path);

}  // namespace tovik
