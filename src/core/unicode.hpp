// Unicode case mapping and character classes from ICU, for the whole program: search terms, file
// extensions, graph names and the slide passes all lower-case and split words the same way.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

// Full Unicode lower-case mapping in the root locale, so "ÄRZTE" gives "ärzte" and "İ" gives "i̇" (one
// character may become two). Invalid UTF-8 bytes become U+FFFD.
std::string unicode_lower(std::string_view text);

// A character that belongs to a word: Alphabetic (letters of every script and the vowel signs that
// join them) or a number of any kind (decimal digits, Roman numerals, fractions). The same classes the
// full-text index's tokenizer keeps, so a word split here is a word the index holds.
bool is_letter_or_digit(char32_t c);

}  // namespace tovik
