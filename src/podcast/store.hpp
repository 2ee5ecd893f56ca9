// The episode store of one workspace: one pretty JSON file per episode and an index of summaries (most
// recently added first) in the folder "podcasts" of the workspace's data folder. Blocking file work.
//
// Thread-safe: the index updates of save_podcast and remove_podcast hold the folder's lock, so two
// updates of one folder never drop each other's change. Readers take no lock (files are replaced whole).
#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "podcast/records.hpp"

namespace tovik {

// Creates "podcasts" (and its parents) below the data folder and returns its path; io on failure.
Result<std::filesystem::path> ensure_podcasts_dir(const std::filesystem::path& data_dir);
// "{data}/podcasts/{id}.json"; creates nothing and checks nothing.
std::filesystem::path podcast_path(const std::filesystem::path& data_dir, std::string_view id);
// Whether an id from outside may name an episode file: one plain file-name component (not empty, no
// slash, backslash or colon, not "." or ".."), no control character, and not the index's stem "index"
// in any ASCII case.
bool is_episode_file_id(std::string_view id);

// Writes through a temporary file of its own beside the target (write_atomic), forced to disk, renamed
// over the target. other for a target without a parent folder; io otherwise.
Status write_podcast_atomic(const std::filesystem::path& target, std::string_view bytes);

// The index's entries in file order. A missing, empty or unparsable index gives the entries rebuilt
// from the episode files (newest created_at first; files that do not load are skipped). io when the
// index exists but cannot be read or is not UTF-8.
Result<std::vector<PodcastSummary>> load_podcast_index(const std::filesystem::path& data_dir);
// Writes the index in the pretty form (an empty index is exactly 20 bytes).
Status write_podcast_index(const std::filesystem::path& data_dir, const std::vector<PodcastSummary>& entries);

// Writes the episode file, then upserts its summary: the first entry with the same id is replaced in
// place, otherwise the summary goes to the front. other for an empty id or no turns; io when the index
// exists but cannot be read (the episode file stays written). An unparsable index is kept beside the
// new one as "index.json.bad".
Status save_podcast(const std::filesystem::path& data_dir, Podcast podcast);
// other "podcast not found: {id}" for an id that names no file (see is_episode_file_id) or a missing
// file; io when unreadable; json when it does not read as an episode.
Result<Podcast> load_podcast(const std::filesystem::path& data_dir, std::string_view id);
// Drops every index entry with the id (writing the index only when one went), then removes the episode
// file when the id may name one. An absent episode is no error.
Status remove_podcast(const std::filesystem::path& data_dir, std::string_view id);

// The lock of the folder "podcasts" below `data_dir` (keyed by the canonical data folder). Not reentrant.
std::unique_lock<std::mutex> lock_podcasts_folder(const std::filesystem::path& data_dir);

}  // namespace tovik
