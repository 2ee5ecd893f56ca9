// Per-slide excerpt ranking over a large generated workspace (100,000 chunks of about 1 KB): the time to
// lower-case the rows once per job, and per slide the ranking as built against the plain per-query loop,
// which must pick exactly the same rows. Prints one line per figure; run by hand.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/unicode.hpp"
#include "slides/excerpts.hpp"

namespace {

using tovik::ChunkCorpus;
using tovik::RetrievedChunk;
using tovik::SlidePlan;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The fixed seed makes reruns with the same standard library time the same rows. Since 7919 shares
// no factor with 100000, the 5000 words are all different: i = 13 gives 102947 % 100000, so
// "Word2947". The capital W gives the lower-casing something to change.
std::vector<RetrievedChunk> make_rows(std::size_t n, std::size_t words_per_row) {
  std::mt19937 rng(42);
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 5000; ++i) vocabulary.push_back("Word" + std::to_string(i * 7919 % 100000));
  std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1);
  std::vector<RetrievedChunk> rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string text;
    for (std::size_t w = 0; w < words_per_row; ++w) {
      text += vocabulary[pick(rng)];
      text += ' ';
    }
    // Fifty consecutive rows share one path: row 120 becomes "c120" in /docs/file2.md with index
    // 20.
    rows.push_back(RetrievedChunk{"c" + std::to_string(i), "/docs/file" + std::to_string(i / 50) + ".md",
                                  static_cast<std::int64_t>(i % 50), std::nullopt, std::move(text), 0.0f});
  }
  return rows;
}

// The plain loop: every query scores every row with one substring search per word, then the turns.
std::vector<std::size_t> plain_picks(const ChunkCorpus& corpus, const SlidePlan& plan) {
  const std::string intent = tovik::unicode_lower(plan.intent);
  struct Query {
    std::string key;
    std::vector<std::string> words;
  };
  std::vector<Query> queries;
  for (const std::string& topic : plan.topics) {
    const std::string key = tovik::unicode_lower(topic);
    // The intent's words join each topic's words for scoring, while the key stays the bare topic
    // because the path test below looks for it as one piece.
    queries.push_back({key, tovik::word_set(key + " " + intent)});
  }
  std::vector<std::vector<std::size_t>> rankings;
  for (const Query& q : queries) {
    std::vector<std::size_t> score(corpus.rows.size());
    for (std::size_t r = 0; r < corpus.rows.size(); ++r) {
      // A word adds at most one point however often it occurs, and it also matches inside longer
      // words: "word31" is found in "word310".
      for (const std::string& w : q.words) score[r] += corpus.lower_text[r].find(w) != std::string::npos;
      // An empty key must be skipped, since find of an empty string succeeds at 0 and would give
      // every row the 5 points.
      if (!q.key.empty() && corpus.lower_path[r].find(q.key) != std::string::npos) score[r] += 5;
    }
    std::vector<std::size_t> order(corpus.rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stability leaves rows of equal score in corpus order, so ties have one defined outcome that
    // the other ranking can be compared with.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return score[a] > score[b]; });
    rankings.push_back(std::move(order));
  }
  std::vector<std::size_t> picks;
  std::vector<char> taken(corpus.rows.size(), 0);
  // Next unread position in each query's ranking. It only moves forward, because a taken row is
  // never given back.
  std::vector<std::size_t> front(queries.size(), 0);
  bool took = true;
  // Queries take turns, one row each per pass, so three queries that never run out give 8 rows
  // each. A pass that takes nothing means all rankings are used up, which ends the loop when the
  // corpus has fewer than 24 rows.
  while (picks.size() < 24 && took) {
    took = false;
    for (std::size_t q = 0; q < queries.size() && picks.size() < 24; ++q) {
      while (front[q] < rankings[q].size() && taken[rankings[q][front[q]]]) ++front[q];
      if (front[q] == rankings[q].size()) continue;
      const std::size_t row = rankings[q][front[q]++];
      taken[row] = 1;
      picks.push_back(row);
      took = true;
    }
  }
  return picks;
}

}  // namespace

int main() {
  constexpr std::size_t kRows = 100'000;
  constexpr std::size_t kSlides = 5;
  auto start = Clock::now();
  std::vector<RetrievedChunk> rows = make_rows(kRows, 110);
  std::size_t bytes = 0;
  // Summed before the rows are moved into the corpus below.
  for (const RetrievedChunk& r : rows) bytes += r.text.size();
  std::printf("rows: %zu, text: %.1f MB, generated in %.2f s\n", kRows, bytes / 1e6, seconds_since(start));
  start = Clock::now();
  const ChunkCorpus corpus(std::move(rows));
  std::printf("lower-casing once per job: %.2f s\n", seconds_since(start));

  double built = 0;
  double plain = 0;
  std::size_t same = 0;
  for (std::size_t s = 0; s < kSlides; ++s) {
    const SlidePlan plan{"Slide",
                         "title_and_content",
                         "Explain word" + std::to_string(s * 31) + " and word" + std::to_string(s * 97),
                         {"Word" + std::to_string(s * 13), "Word" + std::to_string(s * 17 + 1),
                          "file" + std::to_string(s) + " word" + std::to_string(s * 19)},
                         {}};
    start = Clock::now();
    const std::vector<std::size_t> a = tovik::pick_rows_for_slide(corpus, plan);
    built += seconds_since(start);
    start = Clock::now();
    const std::vector<std::size_t> b = plain_picks(corpus, plan);
    plain += seconds_since(start);
    // Vector equality also compares order, so the same rows picked in a different sequence count
    // as a mismatch.
    same += a == b ? 1 : 0;
  }
  std::printf("ranking per slide: %.3f s as built, %.3f s plain loop; same picks on %zu of %zu slides\n",
              built / kSlides, plain / kSlides, same, kSlides);
  // The exit status reflects only whether the picks agree, not the timings.
  return same == kSlides ? 0 : 1;
}
