// The full-text side of retrieval: a question turned into quoted FTS5 terms and the match expression.
// User text never reaches SQL as syntax: every term is an FTS5 string, and the expression is bound.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// At most this many terms enter one match expression.
inline constexpr std::size_t kMaxMatchTerms = 32;

// The question's words in order (repeats kept): split at every character that is neither an ASCII letter
// or digit nor Unicode Alphabetic or Numeric, pieces under 2 characters dropped, each lower-cased with
// full Unicode case mapping and written as an FTS5 string ("..." with inner quotes doubled).
std::vector<std::string> keyword_query_terms(std::string_view question);

// The first 32 terms joined with " OR "; empty when the question has no term.
std::string fts_match_expression(std::string_view question);

}  // namespace tovik
