// A deck's history: listing its snapshots (newest first) and restoring one as the current deck.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "slides/deck.hpp"
#include "slides/store.hpp"

namespace tovik {

// Plain value; copy freely.
struct DeckHistoryEntry {
  std::int64_t version = 0;
  std::string title;
  std::uint64_t slide_count = 0;
  bool operator==(const DeckHistoryEntry&) const = default;
};

Json history_entry_to_value(const DeckHistoryEntry& entry);

// Highest version first; snapshots that do not read are left out. invalid_path for a bad id; io when
// the folder cannot be listed. A deck without a snapshot folder has an empty history.
Result<std::vector<DeckHistoryEntry>> list_deck_history(const std::filesystem::path& data_dir,
                                                        std::string_view id);

// Makes snapshot `version` the current deck with `updated_at` = `restore_time`, snapshotting the state it
// replaces (then keeping `keep` snapshots, as save_deck does); returns the restored deck. other "snapshot not
// found: deck={} version={}"; other "snapshot holds another deck: …" when its id is not `id` (nothing is
// written); io; json; and the errors of save_deck. Holds the folder's lock from reading the snapshot to
// writing the index.
Result<SlideDeck> restore_deck_snapshot(const std::filesystem::path& data_dir, std::string_view id,
                                        std::int64_t version, std::int64_t restore_time,
                                        std::size_t keep = kDefaultKeptSnapshots);

}  // namespace tovik
