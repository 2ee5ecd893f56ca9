// Numbered excerpts cut from a workspace's chunk rows: the deck-wide block with its citation list, and
// one planned slide's own block, whose rows are picked by word matches with the topics taking turns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "slides/deck.hpp"
#include "slides/outline_plan.hpp"
#include "workspace/index_db.hpp"

namespace tovik {

inline constexpr std::size_t kDeckExcerptRowsExamined = 60;
inline constexpr std::size_t kDeckExcerptEntries = 50;
inline constexpr std::size_t kDeckExcerptChars = 18'000;
inline constexpr std::size_t kSlideExcerptEntries = 24;
inline constexpr std::size_t kSlideExcerptChars = 12'000;

struct GroundingExcerpts {
  std::string text;                     // the block; empty when no row gave an entry
  std::vector<DeckCitation> citations;  // one per entry, numbered as in the block
};

// The deck-wide block: at most 60 rows examined (blank ones skipped but counted), 50 entries and
// 18,000 characters (the first entry always taken whole). Never fails.
GroundingExcerpts build_grounding_excerpts(const std::vector<RetrievedChunk>& rows);

// The numbers written in a slide's excerpt headers, so that the model's citations name deck citations:
// a chunk the deck cites carries that citation's n; any other chunk gets a number after the deck's last
// citation (one per chunk id, in the order asked), which the content pass drops as out of range.
// Not thread-safe; copy it per slide.
class ExcerptNumbers {
 public:
  explicit ExcerptNumbers(const std::vector<DeckCitation>& citations);
  std::uint64_t number_for(const std::string& chunk_id);

 private:
  std::unordered_map<std::string, std::uint64_t> by_chunk_;
  std::uint64_t next_ = 1;
};

// The rows of one job with their text and path lower-cased once (Unicode lower-case mapping), shared
// by every slide's ranking. Immutable after construction; share freely.
struct ChunkCorpus {
  explicit ChunkCorpus(std::vector<RetrievedChunk> chunk_rows);
  std::vector<RetrievedChunk> rows;
  std::vector<std::string> lower_text;
  std::vector<std::string> lower_path;
};

// The pieces of at least 4 characters between characters that are neither Unicode letters nor digits,
// in order, repeats kept. The caller passes lower-cased text.
std::vector<std::string> word_pieces(std::string_view lowered);
// Distinct pieces of at least 4 characters between characters that are neither Unicode letters nor
// digits, in first-seen order. The caller passes lower-cased text.
std::vector<std::string> word_set(std::string_view lowered);

// Positions of the rows picked for a slide, in pick order: at most 24, topics taking turns, each
// taking its best-scoring row not yet taken (ties by list position).
std::vector<std::size_t> pick_rows_for_slide(const ChunkCorpus& corpus, const SlidePlan& plan);

// The slide's block from its picks: blank rows skipped, at most 24 entries and 12,000 characters (the
// first entry always whole), each numbered by `numbers`.
std::string rank_excerpts_for_slide(const ChunkCorpus& corpus, const SlidePlan& plan,
                                    ExcerptNumbers& numbers);

// The deck-wide block's rows and caps, numbered by `numbers` instead of 1, 2, ... (for a regeneration,
// whose deck already has its citations).
std::string numbered_grounding_block(const std::vector<RetrievedChunk>& rows, ExcerptNumbers& numbers);

}  // namespace tovik
