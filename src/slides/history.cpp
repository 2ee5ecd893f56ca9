// Listing and restoring deck snapshots.
#include "slides/history.hpp"

#include <algorithm>
#include <system_error>

#include "core/fs.hpp"
#include "slides/deck_paths.hpp"
#include "slides/folder_lock.hpp"
#include "slides/store.hpp"

namespace tovik {

namespace fs = std::filesystem;

// Lists a deck's snapshots by parsing the files in its history folder, and restores one by reading
// it and saving it back as the current deck. Listing takes no lock and passes over files that
// vanish or do not parse, while restoring takes the folder lock before it looks at the snapshot
// and stops at the first failure. Both return errors as values and use the error_code overloads of
// the filesystem calls.
Json history_entry_to_value(const DeckHistoryEntry& entry) {
  return Json{{"version", entry.version}, {"title", entry.title}, {"slide_count", entry.slide_count}};
}

Result<std::vector<DeckHistoryEntry>> list_deck_history(const fs::path& data_dir, std::string_view id) {
  auto dir = history_dir(data_dir, id);
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  if (!fs::is_directory(*dir, ec)) return std::vector<DeckHistoryEntry>{};
  std::vector<DeckHistoryEntry> entries;
  fs::directory_iterator it(*dir, ec);
  if (ec) return fail(io_error("list", *dir, ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(io_error("list", *dir, ec));
    auto version = snapshot_version(it->path().filename());
    if (!version) continue;
    // A snapshot pruned by a concurrent save between listing and reading is simply left out.
    auto bytes = read_file_bytes(it->path());
    if (!bytes) continue;
    auto deck = parse_deck_json(*bytes);
    if (!deck) continue;
    entries.push_back(DeckHistoryEntry{*version, deck->title, deck->slides.size()});
  }
  // A failed increment turns the iterator into the end iterator, so the loop exits without running
  // its own check. This one keeps a broken listing from passing as a complete one.
  if (ec) return fail(io_error("list", *dir, ec));
  // Directory order is unspecified, so the newest-first order comes from this sort alone.
  std::stable_sort(entries.begin(), entries.end(), [](const DeckHistoryEntry& a, const DeckHistoryEntry& b) {
    return a.version > b.version;
  });
  return entries;
}

Result<SlideDeck> restore_deck_snapshot(const fs::path& data_dir, std::string_view id, std::int64_t version,
                                        std::int64_t restore_time, std::size_t keep) {
  auto path = snapshot_path(data_dir, id, version);
  if (!path) return std::unexpected(path.error());
  auto held = lock_slides_folder(data_dir);
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present here and fails at
  // the read below instead.
  const fs::file_status status = fs::symlink_status(*path, ec);
  if (ec || !fs::exists(status)) {
    return fail(AppError::other("snapshot not found: deck=" + std::string(id) +
                                " version=" + std::to_string(version)));
  }
  auto bytes = read_file_bytes(*path);
  if (!bytes) return std::unexpected(bytes.error());
  auto deck = parse_deck_json(*bytes);
  if (!deck) return fail(AppError::json(deck.error()));
  // The deck is stored under the id it holds: a snapshot that holds another deck would overwrite that one.
  if (deck->id != id) {
    return fail(AppError::other("snapshot holds another deck: deck=" + std::string(id) +
                                " version=" + std::to_string(version) + " holds=" + deck->id));
  }
  deck->updated_at = restore_time;
  // The lock taken above is handed on, so the check, the read and the save form one locked step.
  if (auto saved = save_deck_locked(held, data_dir, *deck, true, keep); !saved)
    return std::unexpected(saved.error());
  return std::move(*deck);
}

}  // namespace tovik
