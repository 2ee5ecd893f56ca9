// Reciprocal rank fusion; the templates of the header need no source of their own.
#include "rag/ranking.hpp"

#include <string>
#include <unordered_map>

namespace tovik {

// Merges the two lists by chunk id, letting only an entry's position count, so cosine and bm25
// scores never have to share a scale; the sums are then sorted, cut to top_k and written back into
// the chunks.
std::vector<RetrievedChunk> fuse_reciprocal_rank(std::vector<RetrievedChunk> vector_hits,
                                                 std::vector<RetrievedChunk> keyword_hits, std::size_t top_k,
                                                 std::uint64_t rrf_k) {
  std::vector<Scored<RetrievedChunk>> fused;
  fused.reserve(vector_hits.size() + keyword_hits.size());
  std::unordered_map<std::string, std::size_t> slot_of;
  const float k = static_cast<float>(rrf_k);
  const auto add_list = [&](std::vector<RetrievedChunk>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      // With rrf_k 60 a first place adds 1/61, about 0.0164, so a chunk first in both lists
      // reaches about 0.0328.
      const float value = 1.0f / (static_cast<float>(i + 1) + k);
      // The map copies the id before the chunk is moved out; fused.size() is the index push_back
      // will fill.
      auto [it, inserted] = slot_of.try_emplace(list[i].id, fused.size());
      if (inserted) {
        fused.push_back(Scored<RetrievedChunk>{value, std::move(list[i])});
      } else {
        fused[it->second].score += value;
      }
    }
  };
  add_list(vector_hits);
  add_list(keyword_hits);
  stable_sort_by_score_desc(fused);
  if (fused.size() > top_k) fused.resize(top_k);
  std::vector<RetrievedChunk> out;
  out.reserve(fused.size());
  for (auto& entry : fused) {
    entry.value.score = entry.score;
    out.push_back(std::move(entry.value));
  }
  return out;
}

}  // namespace tovik
