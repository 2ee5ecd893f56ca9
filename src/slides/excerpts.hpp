// Numbered excerpts cut from a workspace's chunk rows: the deck-wide block with its citation list, and
// each planned slide's own block, whose rows are picked by word matches with the topics taking turns and
// whose numbers name entries of the deck's citation list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "slides/deck.hpp"
#include "slides/grounding_rows.hpp"
#include "slides/outline_plan.hpp"
#include "slides/validate.hpp"
#include "workspace/index_db.hpp"

namespace tovik {

inline constexpr std::size_t kDeckExcerptRowsExamined = 60;
inline constexpr std::size_t kDeckExcerptEntries = 50;
inline constexpr std::size_t kDeckExcerptChars = 18'000;
inline constexpr std::size_t kSlideExcerptEntries = 24;
inline constexpr std::size_t kSlideExcerptChars = 12'000;

// The rows of one job with their text and path lower-cased once (Unicode lower-case mapping), shared
// by every slide's ranking. Immutable after construction; share freely.
struct ChunkCorpus {
  explicit ChunkCorpus(std::vector<RetrievedChunk> chunk_rows);
  std::vector<RetrievedChunk> rows;
  std::vector<std::string> lower_text;
  std::vector<std::string> lower_path;
};

struct GroundingExcerpts {
  std::string text;                     // the block; empty when no row gave an entry
  std::vector<DeckCitation> citations;  // one per entry, numbered as in the block
};

// The deck's citation list as excerpt headers number it. A chunk the list holds is numbered by its
// position + 1, the number the content pass reads back as that position; another chunk is added at the
// end while the list holds fewer than kMaxDeckCitations, and numbered so; beyond that it has no number.
// Not thread-safe.
class CitationBook {
 public:
  explicit CitationBook(std::vector<DeckCitation> citations = {});
  // The number `take` would give the chunk, without adding it.
  std::optional<std::uint64_t> peek(const std::string& chunk_id) const;
  // The row's number, adding its citation (snippet: the trimmed text cut to 240 characters) if new.
  std::optional<std::uint64_t> take(const RetrievedChunk& row, std::string_view trimmed);
  // The same for a citation of another list (a regenerated slide's, say), copied in when new.
  std::optional<std::uint64_t> take(const DeckCitation& citation);
  const std::vector<DeckCitation>& citations() const { return list_; }

 private:
  std::optional<std::uint64_t> add(DeckCitation citation);

  std::vector<DeckCitation> list_;
  std::unordered_map<std::string, std::size_t> by_chunk_;  // chunk id to its first position
};

// "[n] {file} (page p)\n{text}\n\n", the page part only when the row has one; "{file} ..." when the
// entry has no number.
std::string excerpt_entry(std::optional<std::uint64_t> n, const RetrievedChunk& row,
                          std::string_view trimmed);

// One excerpt block being filled, bounded in entries and characters. The first entry always goes in
// whole; the first that would pass the character cap closes the block, so later ones never go in.
// Not thread-safe.
class ExcerptBlock {
 public:
  ExcerptBlock(std::size_t max_entries, std::size_t max_chars);
  // True when the entry went in; false (and the block closed) when it did not fit or the block was full.
  bool add(std::string_view entry);
  void close() { closed_ = true; }
  bool closed() const { return closed_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::size_t chars_ = 0;
  std::size_t entries_ = 0;
  std::size_t max_entries_;
  std::size_t max_chars_;
  bool closed_ = false;
};

// The deck-wide block: at most 60 rows examined in grounding order (rows matching the focus, then the
// files taking turns; see grounding_row_order), blank and filler rows skipped but counted, at most 50
// entries and 18,000 characters. Entries are numbered 1, 2, ... and each has its citation. Never fails.
GroundingExcerpts build_grounding_excerpts(const ChunkCorpus& corpus, std::string_view focus);

// The deck-wide block's rows and caps, numbered through `book` (for a regeneration, whose deck already
// has its citations).
std::string numbered_grounding_block(const ChunkCorpus& corpus, std::string_view focus, CitationBook& book);

// The pieces of at least 4 characters between characters that are neither Unicode letters nor digits,
// in order, repeats kept. The caller passes lower-cased text.
std::vector<std::string> word_pieces(std::string_view lowered);
// Distinct pieces of at least 4 characters between characters that are neither Unicode letters nor
// digits, in first-seen order. The caller passes lower-cased text.
std::vector<std::string> word_set(std::string_view lowered);

// Positions of the rows picked for a slide, in pick order: at most 24, topics taking turns, each
// taking its best-scoring row not yet taken (ties by list position).
std::vector<std::size_t> pick_rows_for_slide(const ChunkCorpus& corpus, const SlidePlan& plan);

// One slide's excerpt block from its picks, numbered through `book`, adding at most `max_new` passages
// to the deck's list (a pick beyond that, or beyond the list's cap, is shown without a number). Blank
// and filler picks give no entry (no other row replaces them); at most 24 entries and 12,000
// characters.
std::string number_slide_block(const ChunkCorpus& corpus, const std::vector<std::size_t>& picks,
                               CitationBook& book, std::size_t max_new);

// One slide's block: its picks, numbered through `book` while the list has room.
std::string rank_excerpts_for_slide(const ChunkCorpus& corpus, const SlidePlan& plan, CitationBook& book);

// Numbers a deck's slides one after another in plan order through the deck's citation list. The list's
// free room is shared out: a slide may add at most the room left divided by the slides still to come
// (itself included), rounded up, so that the first slides cannot leave the later ones without numbers;
// what a slide does not use passes on. The result depends on nothing but the inputs and the order, so
// the slides' jobs may finish in any order. Not thread-safe.
class SlideNumbering {
 public:
  SlideNumbering(std::vector<DeckCitation> citations, std::size_t slides);
  // The next slide's block (call once per slide, in plan order).
  std::string next(const ChunkCorpus& corpus, const std::vector<std::size_t>& picks);
  const std::vector<DeckCitation>& citations() const { return book_.citations(); }

 private:
  CitationBook book_;
  std::size_t slides_left_;
};

}  // namespace tovik
