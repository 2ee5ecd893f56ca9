// Strips the wrappings language models put around JSON replies: a byte-order mark and a Markdown code
// fence around the whole reply.
#pragma once

#include <string_view>

namespace tovik {

// A part of `reply` (nothing is copied): one leading U+FEFF removed, white space trimmed, and, when the
// trimmed text starts with "```json" or "```", that opening fence and every trailing "```" removed, with
// white space trimmed after each step. Never fails.
std::string_view clean_llm_json_reply(std::string_view reply);

}  // namespace tovik
