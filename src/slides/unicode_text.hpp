// Unicode case and character classes for matching model text in the slide passes, from ICU.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

// The full Unicode lower-case mapping (language-neutral; one character may become several). Bytes that
// are not valid UTF-8 come out as U+FFFD.
std::string unicode_lower(std::string_view text);
// General category L (letters of every script).
bool is_unicode_letter(char32_t c);
// General category Nd (decimal digits of every script).
bool is_unicode_digit(char32_t c);

}  // namespace tovik
