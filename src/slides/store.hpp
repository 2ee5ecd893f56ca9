// The deck store of one workspace: deck files, the deck index (most recently saved first) and per-deck
// history snapshots, all under the workspace's data folder. Synchronous file work for the blocking pool.
//
// Thread-safe: operations that change the folder hold the folder's lock (folder_lock.hpp) for their
// whole run; the _locked forms let a caller that already holds it (a restore, a regeneration job) go on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "slides/deck.hpp"
#include "slides/summary.hpp"

namespace tovik {

// How many snapshots of a deck a save leaves: the "History snapshots to keep" setting
// (slides.keep_history_versions), held within [kMinKeptSnapshots, kMaxKeptSnapshots].
inline constexpr std::size_t kDefaultKeptSnapshots = 20;
inline constexpr std::size_t kMinKeptSnapshots = 1;
inline constexpr std::size_t kMaxKeptSnapshots = 50;
std::size_t kept_snapshots(std::uint64_t setting);

// Creates slides/ (and its parents) and returns its path; io on failure.
Result<std::filesystem::path> ensure_slides_dir(const std::filesystem::path& data_dir);
// Writes through a temporary file of its own beside the target (write_atomic), renamed over the target.
// A target without a parent is kind other; io otherwise, with the target unchanged and no temporary file
// left behind.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);
// The deck file's text: pretty JSON, two-space indent, no line break at the end. Kind json for a
// background alpha that is not finite.
Result<std::string> write_deck_pretty(const SlideDeck& deck);

// invalid_path for a bad id; other "slide deck not found: {id}"; io; json for a file that does not read;
// other when the file holds a deck with another id.
Result<SlideDeck> load_deck(const std::filesystem::path& data_dir, std::string_view id);
// Validates, snapshots the stored copy when asked (then keeps the `keep` highest versions, `keep` taken
// through kept_snapshots), writes the deck and moves its summary to the front of the index. The deck is
// stored as given. A deck file in the way that is not this deck (does not parse, or holds another id) is
// first kept as {id}.json.bad.
Result<SlideDeckSummary> save_deck(const std::filesystem::path& data_dir, const SlideDeck& deck,
                                   bool take_snapshot, std::size_t keep = kDefaultKeptSnapshots);
Result<SlideDeckSummary> save_deck_locked(const std::unique_lock<std::mutex>& held,
                                          const std::filesystem::path& data_dir, const SlideDeck& deck,
                                          bool take_snapshot, std::size_t keep = kDefaultKeptSnapshots);
// Leaves at most kept_snapshots(keep) snapshot files, the highest versions; files that cannot be deleted
// stay.
Status prune_history(const std::filesystem::path& data_dir, std::string_view id, std::size_t keep);

// The index's summaries in file order. A missing, empty or unreadable-as-JSON index is rebuilt from the
// deck files (newest updated_at first; files that do not load are skipped). io when it cannot be read.
Result<std::vector<SlideDeckSummary>> read_index(const std::filesystem::path& data_dir);
Status write_index(const std::filesystem::path& data_dir, const std::vector<SlideDeckSummary>& decks);

// Removes the deck's index entries, then (for an id that can name a file) its deck file and history.
Status delete_deck_files(const std::filesystem::path& data_dir, std::string_view id);

}  // namespace tovik
