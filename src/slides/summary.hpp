// SlideDeckSummary, the nine-field entry of the deck index and of the deck list, and the index file's
// JSON form {"decks": [...]}.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "slides/deck.hpp"

namespace tovik {

// Plain value; copy freely.
struct SlideDeckSummary {
  std::string id;
  std::string workspace_id;
  std::string title;
  std::string description;
  std::string theme_id;
  std::uint64_t slide_count = 0;
  bool draft = false;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool operator==(const SlideDeckSummary&) const = default;
};

SlideDeckSummary summary_of(const SlideDeck& deck);
Json summary_to_value(const SlideDeckSummary& summary);
// Compact text, keys in declared order.
std::string deck_summary_to_json(const SlideDeckSummary& summary);

// The text of index.json: pretty-printed {"decks": [...]}.
std::string index_file_text(const std::vector<SlideDeckSummary>& decks);
// Reads index.json text strictly: every summary needs all nine keys, null nowhere.
std::expected<std::vector<SlideDeckSummary>, std::string> parse_index_file(std::string_view text);

}  // namespace tovik
