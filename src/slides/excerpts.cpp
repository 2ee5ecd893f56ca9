// The deck-wide and per-slide excerpt blocks, the slide ranking and the header numbering.
#include "slides/excerpts.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "rag/retriever.hpp"
#include "slides/generator.hpp"
#include "slides/grounding_rows.hpp"

namespace tovik {
namespace {

// Picks chunk rows, formats them as excerpt entries and numbers them against one citation list.
// CitationBook owns the list and the numbers, while ExcerptBlock decides whether an entry still
// fits. The block builders join the two in a fixed order: peek a number, offer the entry to the
// block, and take the citation only once the entry is in. For slides, pick_rows_for_slide ranks
// rows without touching the book, and SlideNumbering later turns the picks into blocks in plan
// order, so numbering does not depend on when the ranking was done.
constexpr std::size_t kMinWordChars = 4;
constexpr std::size_t kSnippetChars = 240;

// One topic, or the title and intent together. The key is matched against file paths; the words
// are indexes into a list shared by the slide's queries.
struct Query {
  std::string key;
  std::vector<std::size_t> words;  // positions in the slide's distinct word list
};

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

CitationBook::CitationBook(std::vector<DeckCitation> citations) : list_(std::move(citations)) {
  // For a repeated chunk id try_emplace keeps the first position, so later copies stay in the list
  // but their numbers are not handed out.
  for (std::size_t i = 0; i < list_.size(); ++i) by_chunk_.try_emplace(list_[i].chunk_id, i);
}

std::optional<std::uint64_t> CitationBook::peek(const std::string& chunk_id) const {
  if (auto it = by_chunk_.find(chunk_id); it != by_chunk_.end()) return it->second + 1;
  if (list_.size() < kMaxDeckCitations) return list_.size() + 1;
  return std::nullopt;
}

std::optional<std::uint64_t> CitationBook::add(DeckCitation citation) {
  if (auto it = by_chunk_.find(citation.chunk_id); it != by_chunk_.end()) return it->second + 1;
  if (list_.size() >= kMaxDeckCitations) return std::nullopt;
  // Whatever number the citation arrived with is replaced. With 3 entries listed it becomes 4, the
  // map stores position 3, and the size after the push, 4, is returned.
  citation.n = list_.size() + 1;
  by_chunk_.try_emplace(citation.chunk_id, list_.size());
  list_.push_back(std::move(citation));
  return list_.size();
}

std::optional<std::uint64_t> CitationBook::take(const RetrievedChunk& row, std::string_view trimmed) {
  // Looking the row up first avoids cutting a snippet for a chunk that is already listed.
  if (auto it = by_chunk_.find(row.id); it != by_chunk_.end()) return it->second + 1;
  return add(DeckCitation{0, row.file_path, row.page, row.id, slides::clamp_chars(trimmed, kSnippetChars)});
}

std::optional<std::uint64_t> CitationBook::take(const DeckCitation& citation) {
  return add(citation);
}

std::string excerpt_entry(std::optional<std::uint64_t> n, const RetrievedChunk& row,
                          std::string_view trimmed) {
  std::string entry = n ? "[" + std::to_string(*n) + "] " : std::string();
  entry += chunk_file_name(row.file_path);
  if (row.page) entry += " (page " + std::to_string(*row.page) + ")";
  entry += '\n';
  entry += trimmed;
  entry += "\n\n";
  return entry;
}

// A limit of 0 has to start closed, since add() compares the count after raising it and would
// never meet 0.
ExcerptBlock::ExcerptBlock(std::size_t max_entries, std::size_t max_chars)
    : max_entries_(max_entries), max_chars_(max_chars), closed_(max_entries == 0) {}

bool ExcerptBlock::add(std::string_view entry) {
  if (closed_) return false;
  const std::size_t entry_chars = char_count(entry);
  // The empty-text test lets an oversized first entry in. With a cap of 12,000 and 11,900
  // characters held, a 200-character entry is refused and closes the block, so a later
  // 50-character one is refused too.
  if (!text_.empty() && chars_ + entry_chars > max_chars_) {
    closed_ = true;
    return false;
  }
  text_ += entry;
  chars_ += entry_chars;
  if (++entries_ == max_entries_) closed_ = true;
  return true;
}

GroundingExcerpts build_grounding_excerpts(const ChunkCorpus& corpus, std::string_view focus) {
  CitationBook book;
  GroundingExcerpts out;
  out.text = numbered_grounding_block(corpus, focus, book);
  out.citations = book.citations();
  return out;
}

std::string numbered_grounding_block(const ChunkCorpus& corpus, std::string_view focus, CitationBook& book) {
  ExcerptBlock block(kDeckExcerptEntries, kDeckExcerptChars);
  for (std::size_t i : grounding_row_order(corpus, focus, kDeckExcerptRowsExamined)) {
    const RetrievedChunk& row = corpus.rows[i];
    const std::string text = excerpt_text(row.text);
    if (text.empty()) continue;
    // The number is only peeked here; taking it before the block accepts the entry would leave a
    // citation with no excerpt in the text.
    if (!block.add(excerpt_entry(book.peek(row.id), row, text))) break;
    book.take(row, text);
    if (block.closed()) break;
  }
  return block.text();
}

ChunkCorpus::ChunkCorpus(std::vector<RetrievedChunk> chunk_rows) : rows(std::move(chunk_rows)) {
  lower_text.reserve(rows.size());
  lower_path.reserve(rows.size());
  // Both lower-cased lists run parallel to `rows` by index. The loop reads the member because the
  // parameter has been moved from.
  for (const RetrievedChunk& row : rows) {
    lower_text.push_back(lower_for_matching(row.text));
    lower_path.push_back(lower_for_matching(row.file_path));
  }
}

std::vector<std::string> word_pieces(std::string_view lowered) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  std::size_t piece_start = 0;
  std::size_t piece_chars = 0;
  auto end_piece = [&](std::size_t end) {
    // "deep sea-water" gives "deep" and "water"; "sea" has 3 characters and is dropped.
    if (piece_chars >= kMinWordChars) out.emplace_back(lowered.substr(piece_start, end - piece_start));
    piece_chars = 0;
  };
  while (pos < lowered.size()) {
    // next_scalar moves pos past the character, so its start is kept to end the piece before the
    // separator. A failed decode also counts as a separator.
    const std::size_t at = pos;
    const std::optional<char32_t> c = next_scalar(lowered, pos);
    const bool word_char = c && is_letter_or_digit(*c);
    if (!word_char) {
      end_piece(at);
      continue;
    }
    if (piece_chars == 0) piece_start = at;
    ++piece_chars;
  }
  // Text that ends in a word has no separator after it, so the last piece is closed here.
  end_piece(lowered.size());
  return out;
}

std::vector<std::string> word_set(std::string_view lowered) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (std::string& piece : word_pieces(lowered)) {
    // insert copies the piece into the set, which leaves the original free to be moved out.
    if (seen.insert(piece).second) out.push_back(std::move(piece));
  }
  return out;
}

std::vector<std::size_t> pick_rows_for_slide(const ChunkCorpus& corpus, const SlidePlan& plan) {
  const std::string intent = unicode_lower(plan.intent);
  std::vector<std::string> words;
  std::unordered_map<std::string, std::size_t> word_pos;
  std::vector<Query> queries;
  auto add_query = [&](std::string key, std::string_view word_source) {
    Query q{std::move(key), {}};
    for (std::string& w : word_set(word_source)) {
      // A word already known from another query keeps its position, so topics that share the
      // intent's words point at the same entries.
      auto [it, added] = word_pos.try_emplace(w, words.size());
      if (added) words.push_back(std::move(w));
      q.words.push_back(it->second);
    }
    queries.push_back(std::move(q));
  };
  if (!plan.topics.empty()) {
    for (const std::string& topic : plan.topics) {
      std::string key = unicode_lower(topic);
      // The intent adds words to each topic's query but stays out of the key, so the path bonus
      // depends on the topic alone. The source is built before the key is moved away.
      const std::string source = key + " " + intent;
      add_query(std::move(key), source);
    }
  } else {
    std::string key = unicode_lower(plan.title) + " " + intent;
    const std::string source = key;
    add_query(std::move(key), source);
  }

  const std::size_t n_rows = corpus.rows.size();
  // Each distinct word is searched once per row, however many queries share it.
  std::vector<std::vector<std::uint32_t>> scores(queries.size(), std::vector<std::uint32_t>(n_rows, 0));
  std::vector<char> found(words.size());
  for (std::size_t r = 0; r < n_rows; ++r) {
    const std::string_view text = corpus.lower_text[r];
    // This is a substring test that counts once per row: "plan" is also found in "planning", and
    // repeats add nothing.
    for (std::size_t w = 0; w < words.size(); ++w) found[w] = contains(text, words[w]) ? 1 : 0;
    for (std::size_t q = 0; q < queries.size(); ++q) {
      std::uint32_t score = 0;
      for (std::size_t w : queries[q].words) score += static_cast<std::uint32_t>(found[w]);
      // An empty key would be found in every path and give each row the bonus, hence the guard.
      if (!queries[q].key.empty() && contains(corpus.lower_path[r], queries[q].key)) score += kPathMatchBonus;
      scores[q][r] = score;
    }
  }

  std::vector<std::vector<std::size_t>> rankings(queries.size());
  for (std::size_t q = 0; q < queries.size(); ++q) {
    std::vector<std::size_t>& order = rankings[q];
    order.resize(n_rows);
    std::iota(order.begin(), order.end(), std::size_t{0});
    const std::vector<std::uint32_t>& s = scores[q];
    // Stability keeps ties in list order: scores 1, 3, 3, 0 rank the rows 1, 2, 0, 3. Rows that
    // score 0 stay in the ranking and can still fill free places.
    std::stable_sort(order.begin(), order.end(), [&s](std::size_t a, std::size_t b) { return s[a] > s[b]; });
  }

  std::vector<std::size_t> picks;
  std::vector<char> taken(n_rows, 0);
  std::vector<std::size_t> front(queries.size(), 0);
  // Each round gives every query one pick while places remain. If query 0 ranks rows 4, 1 and
  // query 1 ranks 4, 2, the picks are 4, 2, 1: query 1 steps over the taken row 4.
  while (picks.size() < kSlideExcerptEntries) {
    bool took_any = false;
    for (std::size_t q = 0; q < queries.size() && picks.size() < kSlideExcerptEntries; ++q) {
      std::vector<std::size_t>& order = rankings[q];
      while (front[q] < order.size() && taken[order[front[q]]]) ++front[q];
      if (front[q] == order.size()) continue;
      const std::size_t row = order[front[q]++];
      taken[row] = 1;
      picks.push_back(row);
      took_any = true;
    }
    // A round without a pick means the rows are used up; without this exit a corpus smaller than
    // the entry limit would loop forever.
    if (!took_any) break;
  }
  return picks;
}

std::string number_slide_block(const ChunkCorpus& corpus, const std::vector<std::size_t>& picks,
                               CitationBook& book, std::size_t max_new) {
  ExcerptBlock block(kSlideExcerptEntries, kSlideExcerptChars);
  std::size_t added = 0;
  for (std::size_t pick : picks) {
    const RetrievedChunk& row = corpus.rows[pick];
    const std::string text = excerpt_text(row.text);
    if (text.empty()) continue;
    const std::size_t listed = book.citations().size();
    std::optional<std::uint64_t> n = book.peek(row.id);
    // A listed chunk has a number up to the list's size, and a new one gets size + 1: with 10
    // listed, 11 means new.
    const bool is_new = n && *n > listed;
    // Once the allowance is spent, a new passage is still shown but without a number; chunks
    // already listed keep theirs.
    if (is_new && added == max_new) n.reset();
    if (!block.add(excerpt_entry(n, row, text))) break;
    if (is_new && n) {
      book.take(row, text);
      ++added;
    }
    if (block.closed()) break;
  }
  return block.text();
}

std::string rank_excerpts_for_slide(const ChunkCorpus& corpus, const SlidePlan& plan, CitationBook& book) {
  // Passing the list's own cap as max_new means that only the room in the book limits numbering
  // here.
  return number_slide_block(corpus, pick_rows_for_slide(corpus, plan), book, kMaxDeckCitations);
}

SlideNumbering::SlideNumbering(std::vector<DeckCitation> citations, std::size_t slides)
    : book_(std::move(citations)), slides_left_(slides) {}

std::string SlideNumbering::next(const ChunkCorpus& corpus, const std::vector<std::size_t>& picks) {
  const std::size_t listed = book_.citations().size();
  // The comparison keeps the unsigned subtraction from wrapping when the starting list is already
  // longer than the cap.
  const std::size_t room = listed < kMaxDeckCitations ? kMaxDeckCitations - listed : 0;
  // At least 1, so a call beyond the planned number of slides does not divide by zero.
  const std::size_t left = std::max<std::size_t>(slides_left_, 1);
  if (slides_left_ > 0) --slides_left_;
  // Division rounded up: room 10 with 4 slides left allows (10 + 3) / 4 = 3. If each share is used
  // in full, the following slides get 3, 2 and 2.
  return number_slide_block(corpus, picks, book_, (room + left - 1) / left);
}

}  // namespace tovik
