// The deck store's file operations.
#include "slides/store.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <system_error>

#include "core/fs.hpp"
#include "core/json_pretty.hpp"
#include "core/log.hpp"
#include "core/time.hpp"
#include "slides/deck_paths.hpp"
#include "slides/folder_lock.hpp"
#include "slides/validate.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "tovik_lib::slides::store";
constexpr std::int64_t kSnapshotProbes = 32;

struct IndexRead {
  std::vector<SlideDeckSummary> decks;
  bool unparsable = false;  // index.json holds text that is not an index: kept as index.json.bad
};

bool path_exists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  return !ec && fs::exists(status);
}

// The summaries of every deck file that loads and is stored under its own id, newest first.
Result<std::vector<SlideDeckSummary>> rebuild_index(const fs::path& data_dir) {
  std::vector<SlideDeckSummary> decks;
  std::error_code ec;
  fs::directory_iterator it(slides_dir(data_dir), ec);
  if (ec) return fail(io_error("list", slides_dir(data_dir), ec));
  for (const fs::directory_entry& entry : it) {
    const fs::path name = entry.path().filename();
    if (name.extension() != ".json" || name == "index.json") continue;
    const std::string stem = name.stem().string();
    if (!check_deck_id(stem)) continue;
    auto deck = load_deck(data_dir, stem);
    if (!deck || deck->id != stem) continue;
    decks.push_back(summary_of(*deck));
  }
  std::stable_sort(decks.begin(), decks.end(), [](const SlideDeckSummary& a, const SlideDeckSummary& b) {
    return a.updated_at != b.updated_at ? a.updated_at > b.updated_at : a.id < b.id;
  });
  return decks;
}

Result<IndexRead> read_index_detail(const fs::path& data_dir) {
  if (auto dir = ensure_slides_dir(data_dir); !dir) return std::unexpected(dir.error());
  const fs::path path = index_path(data_dir);
  IndexRead out;
  if (path_exists(path)) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    if (!bytes->empty()) {
      auto parsed = parse_index_file(*bytes);
      if (parsed) {
        out.decks = std::move(*parsed);
        return out;
      }
      log_warn(kLogTarget, "deck index does not read; rebuilding it from the deck files",
               {{"path", path_to_utf8(path)}, {"error", parsed.error()}});
      out.unparsable = true;
    }
  }
  auto rebuilt = rebuild_index(data_dir);
  if (!rebuilt) return std::unexpected(rebuilt.error());
  out.decks = std::move(*rebuilt);
  return out;
}

// Keeps an index that did not read beside the new one instead of overwriting it.
void keep_bad_index(const fs::path& data_dir, const IndexRead& read) {
  if (!read.unparsable) return;
  if (auto kept = set_aside_as_bad(index_path(data_dir)); !kept) {
    log_warn(kLogTarget, "could not keep the unreadable deck index",
             {{"error", app_error_fmt(kept.error())}});
  }
}

// A deck file that is not this deck (it does not parse, or holds another id) can be neither snapshotted
// nor loaded; before the new deck replaces it, it is kept beside it as {id}.json.bad, as the index is.
void keep_bad_deck_file(const fs::path& target, std::string_view id) {
  if (!path_exists(target)) return;
  auto bytes = read_file_bytes(target);
  if (!bytes) return;  // unreadable: the write that follows fails the same way and keeps it
  auto stored = parse_deck_json(*bytes);
  if (stored && stored->id == id) return;
  if (auto kept = set_aside_as_bad(target); !kept) {
    log_warn(kLogTarget, "could not keep the unreadable deck file", {{"error", app_error_fmt(kept.error())}});
  } else {
    log_warn(kLogTarget, "deck file does not read as its deck; kept as .bad",
             {{"path", path_to_utf8(*kept)}});
  }
}

std::int64_t choose_snapshot_version(const fs::path& data_dir, std::string_view id, std::int64_t base) {
  for (std::int64_t k = 0; k <= kSnapshotProbes; ++k) {
    if (base > std::numeric_limits<std::int64_t>::max() - k) break;  // V+k would overflow
    auto path = snapshot_path(data_dir, id, base + k);
    if (path && !path_exists(*path)) return base + k;
  }
  return base;
}

// Writes the snapshot of the stored copy; nothing when there is no loadable stored copy.
Result<std::optional<fs::path>> snapshot_stored_copy(const fs::path& data_dir, std::string_view id) {
  auto stored = load_deck(data_dir, id);
  if (!stored) return std::optional<fs::path>();
  // The folder is named after the id being saved, which passed the check, never after an id read from
  // the file's content.
  auto dir = history_dir(data_dir, id);
  if (!dir) return std::unexpected(dir.error());
  if (auto made = create_dirs(*dir); !made) return std::unexpected(made.error());
  const std::int64_t base = stored->updated_at > 0 ? stored->updated_at : now_unix_ms();
  const std::int64_t version = choose_snapshot_version(data_dir, id, base);
  auto text = write_deck_pretty(*stored);
  if (!text) return std::unexpected(text.error());
  auto path = snapshot_path(data_dir, id, version);
  if (!path) return std::unexpected(path.error());
  if (auto written = write_file_atomic(*path, *text); !written) return std::unexpected(written.error());
  return std::optional<fs::path>(*path);
}

}  // namespace

Result<fs::path> ensure_slides_dir(const fs::path& data_dir) {
  fs::path dir = slides_dir(data_dir);
  if (auto made = create_dirs(dir); !made) return std::unexpected(made.error());
  return dir;
}

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
  if (!target.has_parent_path()) {
    return fail(AppError::other("slide deck write target has no parent: " + path_to_utf8(target)));
  }
  if (auto made = create_dirs(target.parent_path()); !made) return made;
  return write_atomic(target, bytes);
}

Result<std::string> write_deck_pretty(const SlideDeck& deck) {
  if (!deck_numbers_finite(deck)) return fail(AppError::json("overlay_alpha is not a finite number"));
  return to_json_text_pretty(deck_to_value(deck));
}

Result<SlideDeck> load_deck(const fs::path& data_dir, std::string_view id) {
  auto path = deck_path(data_dir, id);
  if (!path) return std::unexpected(path.error());
  if (!path_exists(*path)) return fail(AppError::other("slide deck not found: " + std::string(id)));
  auto bytes = read_file_bytes(*path);
  if (!bytes) return std::unexpected(bytes.error());
  auto deck = parse_deck_json(*bytes);
  if (!deck) return fail(AppError::json(deck.error()));
  // Saving a loaded deck stores it under the id it holds, which must be the file's.
  if (deck->id != id) {
    return fail(
        AppError::other("slide deck file holds another deck: " + std::string(id) + " holds " + deck->id));
  }
  return std::move(*deck);
}

std::size_t kept_snapshots(std::uint64_t setting) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(setting, kMinKeptSnapshots, kMaxKeptSnapshots));
}

Result<SlideDeckSummary> save_deck(const fs::path& data_dir, const SlideDeck& deck, bool take_snapshot,
                                   std::size_t keep) {
  // Checked before waiting for the lock: a refused deck touches nothing and need not queue.
  if (auto checked = check_deck_id(deck.id); !checked) return std::unexpected(checked.error());
  if (auto valid = validate_deck(deck); !valid) return std::unexpected(valid.error());
  auto held = lock_slides_folder(data_dir);
  return save_deck_locked(held, data_dir, deck, take_snapshot, keep);
}

Result<SlideDeckSummary> save_deck_locked(const std::unique_lock<std::mutex>& /*held*/,
                                          const fs::path& data_dir, const SlideDeck& deck, bool take_snapshot,
                                          std::size_t keep) {
  if (auto checked = check_deck_id(deck.id); !checked) return std::unexpected(checked.error());
  if (auto valid = validate_deck(deck); !valid) return std::unexpected(valid.error());
  auto target = deck_path(data_dir, deck.id);
  if (!target) return std::unexpected(target.error());
  auto text = write_deck_pretty(deck);
  if (!text) return std::unexpected(text.error());

  std::optional<fs::path> snapshot;
  if (take_snapshot) {
    auto taken = snapshot_stored_copy(data_dir, deck.id);
    if (!taken) return std::unexpected(taken.error());
    snapshot = std::move(*taken);
  }
  if (!snapshot) keep_bad_deck_file(*target, deck.id);
  if (auto written = write_file_atomic(*target, *text); !written) {
    // The stored copy is still in place, so its fresh snapshot would only be a duplicate.
    if (snapshot) {
      std::error_code ec;
      fs::remove(*snapshot, ec);
    }
    return std::unexpected(written.error());
  }
  // Pruned only once the deck is written, so a failed save never costs an old snapshot.
  if (snapshot) (void)prune_history(data_dir, deck.id, keep);

  SlideDeckSummary summary = summary_of(deck);
  IndexRead index;
  if (auto read = read_index_detail(data_dir); read) {
    index = std::move(*read);
  } else if (auto rebuilt = rebuild_index(data_dir); rebuilt) {
    index.decks = std::move(*rebuilt);  // an index that cannot be read must not drop the other decks
  }
  auto& decks = index.decks;
  if (auto it = std::find_if(decks.begin(), decks.end(), [&](const auto& s) { return s.id == deck.id; });
      it != decks.end()) {
    decks.erase(it);
  }
  decks.insert(decks.begin(), summary);
  keep_bad_index(data_dir, index);
  if (auto written = write_index(data_dir, decks); !written) return std::unexpected(written.error());
  return summary;
}

Status prune_history(const fs::path& data_dir, std::string_view id, std::size_t keep) {
  keep = kept_snapshots(keep);
  auto dir = history_dir(data_dir, id);
  if (!dir) return std::unexpected(dir.error());
  if (!path_exists(*dir)) return {};
  std::vector<std::pair<std::int64_t, fs::path>> snapshots;
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) return fail(io_error("list", *dir, ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(io_error("list", *dir, ec));
    if (auto version = snapshot_version(it->path().filename())) snapshots.emplace_back(*version, it->path());
  }
  if (ec) return fail(io_error("list", *dir, ec));
  if (snapshots.size() <= keep) return {};
  std::stable_sort(snapshots.begin(), snapshots.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i + keep < snapshots.size(); ++i) {
    std::error_code removed;
    fs::remove(snapshots[i].second, removed);  // a file that cannot go stays; the next save tries again
  }
  return {};
}

Result<std::vector<SlideDeckSummary>> read_index(const fs::path& data_dir) {
  auto read = read_index_detail(data_dir);
  if (!read) return std::unexpected(read.error());
  return std::move(read->decks);
}

Status write_index(const fs::path& data_dir, const std::vector<SlideDeckSummary>& decks) {
  if (auto dir = ensure_slides_dir(data_dir); !dir) return std::unexpected(dir.error());
  return write_file_atomic(index_path(data_dir), index_file_text(decks));
}

Status delete_deck_files(const fs::path& data_dir, std::string_view id) {
  auto held = lock_slides_folder(data_dir);
  if (auto read = read_index_detail(data_dir); read) {
    const std::size_t before = read->decks.size();
    std::erase_if(read->decks, [id](const SlideDeckSummary& s) { return s.id == id; });
    if (read->decks.size() != before) {
      keep_bad_index(data_dir, *read);
      if (auto written = write_index(data_dir, read->decks); !written) return written;
    }
  }
  // An id that is not a plain file name names no deck file and no history folder.
  if (!check_deck_id(id)) return {};
  auto file = deck_path(data_dir, id);
  auto history = history_dir(data_dir, id);
  std::error_code ec;
  if (path_exists(*file) && !fs::remove(*file, ec) && ec) return fail(io_error("remove", *file, ec));
  if (path_exists(*history)) {
    fs::remove_all(*history, ec);
    if (ec) return fail(io_error("remove", *history, ec));
  }
  return {};
}

}  // namespace tovik
