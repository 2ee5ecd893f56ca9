// The episode store's file operations.
#include "podcast/store.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "core/fs.hpp"
#include "core/json_pretty.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Stores each episode as its own JSON file and keeps a separate index of summaries that can be
// recomputed from those files. Reads and updates of the index both go through read_index_detail,
// which falls back to scanning the folder when the index gives no usable list. Saving and removing
// hold the folder's mutex across the whole read, change and write. The inner helpers take no lock
// themselves, and must not, because that mutex is not reentrant.
constexpr std::string_view kIndexName = "index.json";

struct IndexRead {
  std::vector<PodcastSummary> entries;
  bool unparsable = false;  // index.json holds text that is not an index: kept as index.json.bad
  bool rebuilt = false;     // the entries come from the episode files
};

fs::path podcasts_dir(const fs::path& data_dir) {
  return data_dir / "podcasts";
}

fs::path index_path(const fs::path& data_dir) {
  return podcasts_dir(data_dir) / kIndexName;
}

// Looks at the entry itself without following a link, so a dangling symlink counts as present. A
// failed status query counts as absent.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  return !ec && fs::exists(status);
}

// Every episode file that loads and is stored under its own id, newest first.
std::vector<PodcastSummary> rebuild_index(const fs::path& data_dir) {
  std::vector<PodcastSummary> entries;
  std::error_code ec;
  fs::directory_iterator it(podcasts_dir(data_dir), ec);
  if (ec) return entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path name = it->path().filename();
    if (name.extension() != ".json") continue;
    const std::string stem = name.stem().string();
    if (!is_episode_file_id(stem)) continue;
    auto podcast = load_podcast(data_dir, stem);
    // A file b.json whose content says id "a" is skipped: its summary would lead load_podcast to
    // a.json instead.
    if (!podcast || podcast->id != stem) continue;
    entries.push_back(podcast_summary_of(*podcast));
  }
  // Directory order is unspecified, so equal created_at values fall back to ascending id, which
  // makes repeated rebuilds agree.
  std::stable_sort(entries.begin(), entries.end(), [](const PodcastSummary& a, const PodcastSummary& b) {
    return a.created_at != b.created_at ? a.created_at > b.created_at : a.id < b.id;
  });
  return entries;
}

Result<IndexRead> read_index_detail(const fs::path& data_dir) {
  if (auto dir = ensure_podcasts_dir(data_dir); !dir) return std::unexpected(dir.error());
  const fs::path path = index_path(data_dir);
  IndexRead out;
  if (path_exists(path)) {
    auto text = read_file_text(path);
    // A read failure ends here instead of rebuilding, so callers can tell an unreadable index from
    // a missing one.
    if (!text) return std::unexpected(text.error());
    // An empty index file is rebuilt like a missing one, but unparsable stays false because there
    // is no text worth keeping.
    if (!text->empty()) {
      auto parsed = parse_podcast_index_json(*text);
      if (parsed) {
        out.entries = std::move(*parsed);
        return out;
      }
      out.unparsable = true;
    }
  }
  // Without a usable index the episode files are the truth; an index of one episode would hide the rest.
  out.entries = rebuild_index(data_dir);
  out.rebuilt = true;
  return out;
}

// Keeps an index that did not read beside the new one instead of overwriting it.
Status keep_bad_index(const fs::path& data_dir, const IndexRead& read) {
  if (!read.unparsable) return {};
  if (auto kept = set_aside_as_bad(index_path(data_dir)); !kept) return fail(std::move(kept).error());
  return {};
}

// Folds case because on a case-insensitive file system "INDEX.json" opens the index too. The
// length test comes first and keeps kStem[i] in bounds; "Index" matches, "index2" does not.
bool is_ascii_index_stem(std::string_view id) {
  if (id.size() != 5) return false;
  constexpr std::string_view kStem = "index";
  for (std::size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kStem[i]) return false;
  }
  return true;
}

}  // namespace

Result<fs::path> ensure_podcasts_dir(const fs::path& data_dir) {
  fs::path dir = podcasts_dir(data_dir);
  if (auto made = create_dirs(dir); !made) return std::unexpected(made.error());
  return dir;
}

fs::path podcast_path(const fs::path& data_dir, std::string_view id) {
  return podcasts_dir(data_dir) / (std::string(id) + ".json");
}

bool is_episode_file_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (const char c : id) {
    // Where char is signed, the bytes of a UTF-8 letter such as "é" are negative and would fall
    // below 0x20; the cast keeps such ids valid.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7f) return false;
  }
  // "index" would name the index file itself.
  return !is_ascii_index_stem(id);
}

Status write_podcast_atomic(const fs::path& target, std::string_view bytes) {
  if (!target.has_parent_path()) {
    return fail(AppError::other("podcast write target has no parent directory: " + path_to_utf8(target)));
  }
  if (auto made = create_dirs(target.parent_path()); !made) return made;
  return write_atomic(target, bytes, Durability::sync);
}

Result<std::vector<PodcastSummary>> load_podcast_index(const fs::path& data_dir) {
  auto read = read_index_detail(data_dir);
  if (!read) return std::unexpected(read.error());
  return std::move(read->entries);
}

Status write_podcast_index(const fs::path& data_dir, const std::vector<PodcastSummary>& entries) {
  if (auto dir = ensure_podcasts_dir(data_dir); !dir) return std::unexpected(dir.error());
  return write_podcast_atomic(index_path(data_dir), to_json_text_pretty(podcast_index_to_json(entries)));
}

Status save_podcast(const fs::path& data_dir, Podcast podcast) {
  if (podcast.id.empty()) return fail(AppError::other("cannot save podcast: id is empty"));
  if (podcast.turns.empty()) return fail(AppError::other("cannot save podcast: dialogue is empty"));
  // Held until return, so the episode file, the index read and the index write form one step for
  // other savers and removers of this folder.
  auto held = lock_podcasts_folder(data_dir);
  const std::string text = to_json_text_pretty(podcast_to_json(podcast));
  // The episode goes to disk before the index, so a failure in between leaves a file that a later
  // rebuild can still find.
  if (auto written = write_podcast_atomic(podcast_path(data_dir, podcast.id), text); !written) return written;

  auto read = read_index_detail(data_dir);
  if (!read) return std::unexpected(read.error());  // an unreadable index must not be replaced by one entry
  std::vector<PodcastSummary>& entries = read->entries;
  // A rebuilt list already holds the file just written; the new episode still goes to the front.
  if (read->rebuilt) std::erase_if(entries, [&](const PodcastSummary& s) { return s.id == podcast.id; });
  PodcastSummary summary = podcast_summary_of(podcast);
  auto same = std::find_if(entries.begin(), entries.end(),
                           [&](const PodcastSummary& s) { return s.id == podcast.id; });
  if (same != entries.end()) {
    *same = std::move(summary);
  } else {
    entries.insert(entries.begin(), std::move(summary));
  }
  // Must come before the index write, which would otherwise replace the text to be kept.
  if (auto kept = keep_bad_index(data_dir, *read); !kept) return kept;
  return write_podcast_index(data_dir, entries);
}

Result<Podcast> load_podcast(const fs::path& data_dir, std::string_view id) {
  const fs::path path = podcast_path(data_dir, id);
  // The id is tested before the disk is touched; building the path above is only string work.
  if (!is_episode_file_id(id) || !path_exists(path)) {
    return fail(AppError::other("podcast not found: " + std::string(id)));
  }
  auto text = read_file_text(path);
  if (!text) return std::unexpected(text.error());
  auto podcast = parse_podcast_json(*text);
  if (!podcast) return fail(AppError::json(podcast.error()));
  return std::move(*podcast);
}

Status remove_podcast(const fs::path& data_dir, std::string_view id) {
  auto held = lock_podcasts_folder(data_dir);
  // A failed index read does not stop the removal; the episode file is still deleted below.
  if (auto read = read_index_detail(data_dir); read) {
    const std::size_t before = read->entries.size();
    std::erase_if(read->entries, [id](const PodcastSummary& s) { return s.id == id; });
    // Comparing sizes shows whether an entry went, so removing an unknown id leaves the index file
    // as it was.
    if (read->entries.size() != before) {
      if (auto kept = keep_bad_index(data_dir, *read); !kept) return kept;
      if (auto written = write_podcast_index(data_dir, read->entries); !written) return written;
    }
  }
  if (!is_episode_file_id(id)) return {};
  const fs::path path = podcast_path(data_dir, id);
  if (!path_exists(path)) return {};
  std::error_code ec;
  // remove returns false without an error when the file vanished after the check above, and that
  // counts as success.
  if (!fs::remove(path, ec) && ec) return fail(io_error("remove", path, ec));
  return {};
}

std::unique_lock<std::mutex> lock_podcasts_folder(const fs::path& data_dir) {
  struct LockTable {
    std::mutex mutex;
    // guarded by mutex; never shrinks: one small mutex per data folder seen in this process.
    std::map<std::string, std::unique_ptr<std::mutex>> by_folder;
  };
  static LockTable table;
  std::error_code ec;
  // weakly_canonical also accepts a folder that does not exist yet, and resolves different
  // spellings of one folder to one key. If it fails, the key is only tidied as text.
  fs::path key = fs::weakly_canonical(fs::absolute(data_dir, ec), ec);
  if (ec) key = data_dir.lexically_normal();
  std::mutex* folder_mutex = nullptr;
  {
    // The table's mutex covers just the lookup. It is released before the folder's mutex is
    // awaited, so a long save in one folder does not hold up another. The pointer stays valid
    // afterwards because the mutex lives on the heap and its entry is never erased.
    std::lock_guard guard(table.mutex);
    auto& slot = table.by_folder[key.string()];
    if (!slot) slot = std::make_unique<std::mutex>();
    folder_mutex = slot.get();
  }
  return std::unique_lock<std::mutex>(*folder_mutex);
}

}  // namespace tovik
