// Text helpers that count Unicode scalar values, never bytes. All input is UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

bool is_valid_utf8(std::string_view text);
// Number of scalar values. Invalid bytes count one each.
std::size_t char_count(std::string_view text);
// The first `cap` scalar values (the whole text when it is shorter). Never splits a sequence.
std::string_view truncate_chars(std::string_view text, std::size_t cap);
// Decodes the scalar value at `pos` and advances `pos`; nothing (and one byte consumed) for an invalid byte.
std::optional<char32_t> next_scalar(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t scalar);
// The Unicode White_Space property (25 code points).
bool is_white_space(char32_t c);
// Strips leading and trailing White_Space scalars.
std::string_view trim_white_space(std::string_view text);
// Replaces every invalid byte sequence by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
std::string ascii_lower(std::string_view text);
// A control character: U+0000 to U+001F, U+007F to U+009F.
bool is_control(char32_t c);
// The text with every control character (a line break, a tab, a NUL) replaced by a space: one line.
std::string single_line(std::string_view text);
// Why `text` cannot be kept as a name or other short value the user gave: more than `cap` scalar values,
// a control character, or bytes that are not UTF-8. Nothing when it can. `what` names the value in the
// text ("name must be at most 100 characters").
std::optional<std::string> plain_text_fault(std::string_view text, std::string_view what, std::size_t cap);

}  // namespace tovik
