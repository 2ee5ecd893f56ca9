// Splitting and case folding use ICU so that every script splits and lower-cases the same way.
#include "rag/keyword_query.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/text.hpp"

namespace tovik {
namespace {

bool is_term_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string lower_full(std::string_view piece) {
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(piece.data(), static_cast<int32_t>(piece.size())));
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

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
    if (chars >= 2) terms.push_back(quote_term(lower_full(question.substr(start, end - start))));
    chars = 0;
  };
  while (pos < question.size()) {
    const std::size_t at = pos;
    const auto scalar = next_scalar(question, pos);
    // A byte that is not UTF-8 separates words like any other non-letter.
    if (scalar && is_term_char(*scalar)) {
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
