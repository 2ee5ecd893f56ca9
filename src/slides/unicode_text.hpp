// Unicode case and character classes for matching model text in the slide passes, from ICU.
#pragma once

#include <string>
#include <string_view>

#include "kg/kg_text.hpp"  // unicode_lower: one case mapping for the graph and the slides

namespace tovik {

// General category L (letters of every script).
bool is_unicode_letter(char32_t c);
// General category Nd (decimal digits of every script).
bool is_unicode_digit(char32_t c);

}  // namespace tovik
