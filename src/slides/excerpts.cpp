// The deck-wide and per-slide excerpt blocks, the slide ranking and the header numbering.
#include "slides/excerpts.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "core/text.hpp"
#include "rag/retriever.hpp"
#include "slides/generator.hpp"
#include "slides/unicode_text.hpp"

namespace tovik {
namespace {

constexpr std::size_t kMinWordChars = 4;
constexpr std::size_t kPathBonus = 5;
constexpr std::size_t kSnippetChars = 240;

std::string excerpt_entry(std::uint64_t n, const RetrievedChunk& row, std::string_view trimmed) {
  std::string entry = "[" + std::to_string(n) + "] " + chunk_file_name(row.file_path);
  if (row.page) entry += " (page " + std::to_string(*row.page) + ")";
  entry += '\n';
  entry += trimmed;
  entry += "\n\n";
  return entry;
}

// Appends entries while the caps allow; `number` gives each entry's n. The first entry always goes in.
template <typename Rows, typename Number, typename Taken>
std::string build_block(const Rows& rows, std::size_t max_entries, std::size_t max_chars, Number&& number,
                        Taken&& taken) {
  std::string block;
  std::size_t block_chars = 0;
  std::size_t entries = 0;
  for (const RetrievedChunk* row : rows) {
    if (entries == max_entries) break;
    const std::string_view trimmed = trim_white_space(row->text);
    if (trimmed.empty()) continue;
    const std::uint64_t n = number(*row, entries);
    std::string entry = excerpt_entry(n, *row, trimmed);
    const std::size_t entry_chars = char_count(entry);
    if (!block.empty() && block_chars + entry_chars > max_chars) break;
    block += entry;
    block_chars += entry_chars;
    ++entries;
    taken(*row, n, trimmed);
  }
  return block;
}

std::vector<const RetrievedChunk*> deck_rows(const std::vector<RetrievedChunk>& rows) {
  std::vector<const RetrievedChunk*> out;
  const std::size_t examined = std::min(rows.size(), kDeckExcerptRowsExamined);
  for (std::size_t i = 0; i < examined; ++i) out.push_back(&rows[i]);
  return out;
}

struct Query {
  std::string key;
  std::vector<std::size_t> words;  // positions in the slide's distinct word list
};

// For ASCII text the Unicode lower-case mapping is A-Z to a-z, which is far cheaper than ICU's; most
// rows of a workspace are ASCII.
std::string lower_row(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return unicode_lower(text);
  }
  return ascii_lower(text);
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

GroundingExcerpts build_grounding_excerpts(const std::vector<RetrievedChunk>& rows) {
  GroundingExcerpts out;
  out.text = build_block(
      deck_rows(rows), kDeckExcerptEntries, kDeckExcerptChars,
      [](const RetrievedChunk&, std::size_t made) { return static_cast<std::uint64_t>(made + 1); },
      [&out](const RetrievedChunk& row, std::uint64_t n, std::string_view trimmed) {
        out.citations.push_back(
            DeckCitation{n, row.file_path, row.page, row.id, slides::clamp_chars(trimmed, kSnippetChars)});
      });
  return out;
}

ExcerptNumbers::ExcerptNumbers(const std::vector<DeckCitation>& citations) {
  std::uint64_t last = citations.size();
  for (const DeckCitation& c : citations) {
    by_chunk_.try_emplace(c.chunk_id, c.n);
    last = std::max(last, c.n);
  }
  next_ = last + 1;
}

std::uint64_t ExcerptNumbers::number_for(const std::string& chunk_id) {
  auto [it, added] = by_chunk_.try_emplace(chunk_id, next_);
  if (added) ++next_;
  return it->second;
}

ChunkCorpus::ChunkCorpus(std::vector<RetrievedChunk> chunk_rows) : rows(std::move(chunk_rows)) {
  lower_text.reserve(rows.size());
  lower_path.reserve(rows.size());
  for (const RetrievedChunk& row : rows) {
    lower_text.push_back(lower_row(row.text));
    lower_path.push_back(lower_row(row.file_path));
  }
}

std::vector<std::string> word_pieces(std::string_view lowered) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  std::size_t piece_start = 0;
  std::size_t piece_chars = 0;
  auto end_piece = [&](std::size_t end) {
    if (piece_chars >= kMinWordChars) out.emplace_back(lowered.substr(piece_start, end - piece_start));
    piece_chars = 0;
  };
  while (pos < lowered.size()) {
    const std::size_t at = pos;
    const std::optional<char32_t> c = next_scalar(lowered, pos);
    const bool word_char = c && (is_unicode_letter(*c) || is_unicode_digit(*c));
    if (!word_char) {
      end_piece(at);
      continue;
    }
    if (piece_chars == 0) piece_start = at;
    ++piece_chars;
  }
  end_piece(lowered.size());
  return out;
}

std::vector<std::string> word_set(std::string_view lowered) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (std::string& piece : word_pieces(lowered)) {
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
      auto [it, added] = word_pos.try_emplace(w, words.size());
      if (added) words.push_back(std::move(w));
      q.words.push_back(it->second);
    }
    queries.push_back(std::move(q));
  };
  if (!plan.topics.empty()) {
    for (const std::string& topic : plan.topics) {
      std::string key = unicode_lower(topic);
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
    for (std::size_t w = 0; w < words.size(); ++w) found[w] = contains(text, words[w]) ? 1 : 0;
    for (std::size_t q = 0; q < queries.size(); ++q) {
      std::uint32_t score = 0;
      for (std::size_t w : queries[q].words) score += static_cast<std::uint32_t>(found[w]);
      if (!queries[q].key.empty() && contains(corpus.lower_path[r], queries[q].key)) score += kPathBonus;
      scores[q][r] = score;
    }
  }

  std::vector<std::vector<std::size_t>> rankings(queries.size());
  for (std::size_t q = 0; q < queries.size(); ++q) {
    std::vector<std::size_t>& order = rankings[q];
    order.resize(n_rows);
    std::iota(order.begin(), order.end(), std::size_t{0});
    const std::vector<std::uint32_t>& s = scores[q];
    std::stable_sort(order.begin(), order.end(), [&s](std::size_t a, std::size_t b) { return s[a] > s[b]; });
  }

  std::vector<std::size_t> picks;
  std::vector<char> taken(n_rows, 0);
  std::vector<std::size_t> front(queries.size(), 0);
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
    if (!took_any) break;
  }
  return picks;
}

std::string rank_excerpts_for_slide(const ChunkCorpus& corpus, const SlidePlan& plan,
                                    ExcerptNumbers& numbers) {
  std::vector<const RetrievedChunk*> picked;
  for (std::size_t row : pick_rows_for_slide(corpus, plan)) picked.push_back(&corpus.rows[row]);
  return build_block(
      picked, kSlideExcerptEntries, kSlideExcerptChars,
      [&numbers](const RetrievedChunk& row, std::size_t) { return numbers.number_for(row.id); },
      [](const RetrievedChunk&, std::uint64_t, std::string_view) {});
}

std::string numbered_grounding_block(const std::vector<RetrievedChunk>& rows, ExcerptNumbers& numbers) {
  return build_block(
      deck_rows(rows), kDeckExcerptEntries, kDeckExcerptChars,
      [&numbers](const RetrievedChunk& row, std::size_t) { return numbers.number_for(row.id); },
      [](const RetrievedChunk&, std::uint64_t, std::string_view) {});
}

}  // namespace tovik
