// Filler rows, the focus score and the files' turns.
#include "slides/grounding_rows.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <numeric>
#include <unordered_map>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "slides/excerpts.hpp"

namespace tovik {
namespace {

constexpr std::size_t kMinLeaderMarks = 3;

// How many dots a leader character stands for; 0 for any other character.
std::size_t leader_marks(char32_t c) {
  switch (c) {
    case U'.':
    case U'\u00B7':  // middle dot
    case U'\u2024':  // one dot leader
      return 1;
    case U'\u2025':  // two dot leader
      return 2;
    case U'\u2026':  // ellipsis
      return 3;
    default:
      return 0;
  }
}

constexpr std::size_t kMinRulerRun = 3;

// One line with every run of kMinRulerRun or more of the same mark (neither letter, digit nor white
// space) taken out, together with the spaces before it, and its trailing spaces dropped. Empty when
// what a ruler leaves has no letter or digit ("|-----|-----|", "+====+").
std::string without_rulers(std::string_view line) {
  bool ruled = false;
  bool worded = false;
  std::string out;
  out.reserve(line.size());
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = next_scalar(line, pos);
    const bool mark = c && !is_white_space(*c) && !is_letter_or_digit(*c);
    if (!mark) {
      worded = worded || (c && is_letter_or_digit(*c));
      out.append(line.substr(start, pos - start));
      continue;
    }
    std::size_t count = 1;
    std::size_t end = pos;
    for (std::size_t next = pos; next < line.size();) {
      const std::optional<char32_t> d = next_scalar(line, next);
      if (d != c) break;
      ++count;
      end = next;
    }
    if (count >= kMinRulerRun) {
      ruled = true;
      while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    } else {
      out.append(line.substr(start, end - start));
    }
    pos = end;
  }
  if (ruled && !worded) return {};
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\r')) out.pop_back();
  return out;
}

// The words of a line (runs between white space), at most `limit` + 1 of them.
std::vector<std::string_view> first_words(std::string_view line, std::size_t limit) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < line.size() && words.size() <= limit) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
    if (pos > start) words.push_back(line.substr(start, pos - start));
  }
  return words;
}

bool is_version_number(std::string_view word) {
  if (!word.empty() && (word.front() == 'v' || word.front() == 'V')) word.remove_prefix(1);
  if (word.empty() || !std::isdigit(static_cast<unsigned char>(word.front()))) return false;
  return std::ranges::all_of(word,
                             [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
}

bool is_email_address(std::string_view word) {
  const std::size_t at = word.find('@');
  return at != std::string_view::npos && at > 0 && word.find('.', at) != std::string_view::npos;
}

constexpr std::size_t kMaxContactLineWords = 5;

// A title page's own lines, which say nothing a slide can use: a copyright notice ("Copyright (C) 2021
// ...", "© 2021 ..."), a release or version line alone ("Release 2.4.1"), and a short line that holds an
// e-mail address ("Jane Doe <jane@example.org>").
bool is_title_page_line(std::string_view line) {
  const std::string lower = ascii_lower(trim_white_space(line));
  // The notice proper: the word, the sign or "(c)", then a year ("Copyright law" is prose, "(c) 2 cups" a
  // list item).
  std::string_view rest = lower;
  bool marked = false;
  for (std::string_view mark : {"copyright", "\u00A9", "(c)"}) {
    while (rest.starts_with(mark)) {
      rest = trim_white_space(rest.substr(mark.size()));
      marked = true;
    }
  }
  const auto year_first = [](std::string_view t) {
    return t.size() >= 4 &&
           std::all_of(t.begin(), t.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
  };
  if (marked && year_first(rest)) return true;
  const std::vector<std::string_view> words = first_words(lower, kMaxContactLineWords);
  if (words.size() == 2 && (words[0] == "release" || words[0] == "version") && is_version_number(words[1])) {
    return true;
  }
  return words.size() <= kMaxContactLineWords && std::ranges::any_of(words, is_email_address);
}

struct FocusQuery {
  std::string key;                 // the trimmed focus, lower-cased
  std::vector<std::string> words;  // its distinct words of four or more characters

  explicit FocusQuery(std::string_view focus)
      : key(lower_for_matching(trim_white_space(focus))), words(word_set(key)) {}
  bool empty() const { return key.empty(); }
  std::uint32_t score(std::string_view lower_text, std::string_view lower_path) const {
    std::uint32_t s = 0;
    for (const std::string& w : words) s += lower_text.find(w) != std::string_view::npos ? 1 : 0;
    if (lower_path.find(key) != std::string_view::npos) s += kPathMatchBonus;
    return s;
  }
};

// Sorts the rows by focus score (highest first), then by the files' turns, and keeps the first
// `max_examined`. `score(i)` gives row i's focus score; it is only called when the focus is not empty.
template <typename Score>
std::vector<std::size_t> order_rows(const std::vector<RetrievedChunk>& rows, const FocusQuery& focus,
                                    std::size_t max_examined, Score&& score) {
  const std::size_t n = rows.size();
  std::vector<std::uint32_t> scores(n, 0);
  if (!focus.empty()) {
    for (std::size_t i = 0; i < n; ++i) scores[i] = score(i);
  }
  // A row's turn: its position within its file, then its file's position among the files.
  std::vector<std::size_t> round(n);
  std::vector<std::size_t> file(n);
  std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> files;  // index, rows seen
  for (std::size_t i = 0; i < n; ++i) {
    auto [it, added] = files.try_emplace(rows[i].file_path, files.size(), 0);
    file[i] = it->second.first;
    round[i] = it->second.second++;
  }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  const std::size_t kept = std::min(n, max_examined);
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                    [&](std::size_t a, std::size_t b) {
                      if (scores[a] != scores[b]) return scores[a] > scores[b];
                      if (round[a] != round[b]) return round[a] < round[b];
                      return file[a] < file[b];
                    });
  order.resize(kept);
  return order;
}

}  // namespace

bool is_filler_text(std::string_view text) {
  std::size_t non_space = 0;
  std::size_t word_chars = 0;
  std::size_t leader_chars = 0;
  std::size_t run_marks = 0;  // dots in the current run
  std::size_t run_chars = 0;  // characters in the current run
  bool spaced = false;        // one space has followed the run's last mark
  auto end_run = [&] {
    if (run_marks >= kMinLeaderMarks) leader_chars += run_chars;
    run_marks = 0;
    run_chars = 0;
    spaced = false;
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<char32_t> c = next_scalar(text, pos);
    if (c && is_white_space(*c)) {
      if (run_marks > 0) {
        if (spaced)
          end_run();
        else
          spaced = true;
      }
      continue;
    }
    ++non_space;
    const std::size_t marks = c ? leader_marks(*c) : 0;
    if (marks > 0) {
      run_marks += marks;
      ++run_chars;
      spaced = false;
      continue;
    }
    end_run();
    if (c && is_letter_or_digit(*c)) ++word_chars;
  }
  end_run();
  return non_space == 0 || word_chars * 3 < non_space || leader_chars * 5 >= non_space;
}

std::string excerpt_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t line_start = 0;
  while (line_start <= text.size()) {
    std::size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    const std::string_view source = text.substr(line_start, line_end - line_start);
    const bool had_content = !trim_white_space(source).empty();
    const std::string line = is_title_page_line(source) ? std::string() : without_rulers(source);
    // A line that was only a ruler or title-page matter goes whole; a blank line stays, as it separates
    // paragraphs.
    if (!had_content || !trim_white_space(line).empty()) {
      out += line;
      if (line_end < text.size()) out += '\n';
    }
    line_start = line_end + 1;
  }
  std::string trimmed(trim_white_space(out));
  if (is_filler_text(trimmed)) return {};
  return trimmed;
}

std::string lower_for_matching(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return unicode_lower(text);
  }
  return ascii_lower(text);
}

std::vector<std::size_t> grounding_row_order(const std::vector<RetrievedChunk>& rows, std::string_view focus,
                                             std::size_t max_examined) {
  const FocusQuery query(focus);
  return order_rows(rows, query, max_examined, [&](std::size_t i) {
    return query.score(lower_for_matching(rows[i].text), lower_for_matching(rows[i].file_path));
  });
}

std::vector<std::size_t> grounding_row_order(const ChunkCorpus& corpus, std::string_view focus,
                                             std::size_t max_examined) {
  const FocusQuery query(focus);
  return order_rows(corpus.rows, query, max_examined,
                    [&](std::size_t i) { return query.score(corpus.lower_text[i], corpus.lower_path[i]); });
}

}  // namespace tovik
