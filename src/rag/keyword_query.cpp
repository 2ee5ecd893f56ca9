// Splitting and case folding use the program's one Unicode word test and lower-case mapping, so that
// every script splits and lower-cases the same way.
#include "rag/keyword_query.hpp"

#include "core/text.hpp"
#include "core/unicode.hpp"

namespace tovik {
namespace {

std::string quote_term(std::string_view piece) {
  std::string out;
  out.reserve(piece.size() + 2);
  out.push_back('"');
  for (char ch : piece) {
    if (ch == '"') out.push_back('"');
    out.push_back(ch);
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::vector<std::string> keyword_query_terms(std::string_view question) {
  std::vector<std::string> terms;
  std::size_t pos = 0;
  std::size_t start = 0;
  std::size_t chars = 0;
  const auto flush = [&](std::size_t end) {
    if (chars >= 2) terms.push_back(quote_term(unicode_lower(question.substr(start, end - start))));
    chars = 0;
  };
  while (pos < question.size()) {
    const std::size_t at = pos;
    const auto scalar = next_scalar(question, pos);
    // A byte that is not UTF-8 separates words like any other non-letter.
    if (scalar && is_letter_or_digit(*scalar)) {
      if (chars == 0) start = at;
      ++chars;
    } else {
      flush(at);
    }
  }
  flush(question.size());
  return terms;
}

std::string fts_match_expression(std::string_view question) {
  const std::vector<std::string> terms = keyword_query_terms(question);
  std::string out;
  for (std::size_t i = 0; i < terms.size() && i < kMaxMatchTerms; ++i) {
    if (i > 0) out += " OR ";
    out += terms[i];
  }
  return out;
}

}  // namespace tovik
