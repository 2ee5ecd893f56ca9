// ICU behind two small calls, so that no other file of the module includes an ICU header.
#include "slides/unicode_text.hpp"

#include <unicode/uchar.h>

namespace tovik {

bool is_unicode_letter(char32_t c) {
  return u_isalpha(static_cast<UChar32>(c)) != 0;
}

bool is_unicode_digit(char32_t c) {
  return u_isdigit(static_cast<UChar32>(c)) != 0;
}

}  // namespace tovik
