// ChatCitation: one numbered passage of an answer as the front end receives it in "chat:citations".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tovik {

// Characters of chunk text a snippet keeps before "…" is added.
inline constexpr std::size_t kSnippetChars = 240;

// Plain value; copy freely. `n` is the number that heads the passage's block in the context.
struct ChatCitation {
  std::uint64_t n = 0;
  std::string chunk_id;
  std::string file_path;
  std::string file_name;
  std::optional<std::int64_t> page;
  std::string snippet;
};

// {"n", "chunk_id", "file_path", "file_name", "page" (number or null), "snippet"}, in that order.
Json chat_citation_to_json(const ChatCitation& citation);

// The text as stored when it has at most 240 characters, else its first 240 followed by "…" (U+2026).
std::string citation_snippet(std::string_view text);

}  // namespace tovik
