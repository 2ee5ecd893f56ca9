// File helpers with errors as AppError values (kind io).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tovik {

enum class Durability {
  flush_only,  // written and closed; the rename may reach the disk before the data
  sync,        // data forced to the device before the rename, and the folder after it
};

// Writes `bytes` to a temporary file beside `target`, then renames it over `target`, so readers see the
// old file or the new one, never a part. The temporary file's name is the target's with a random part and
// ".tmp" appended ("deck.json.3f9a01c2.tmp"): every write has its own, so writes of one target that
// overlap never share one. It is created exclusively and never through a symbolic link, so no other file
// is touched, and locked while it is written (see kStaleTemporaryAge). A failure removes it and leaves
// `target` unchanged.
Status write_atomic(const std::filesystem::path& target, std::string_view bytes,
                    Durability durability = Durability::sync);
// A temporary of write_atomic is locked (flock) by its writer from just after it is made until it is
// closed, so one whose lock can be taken has no writer left. The age bound covers only the two moments
// with no lock, each one system call long (between making the file and locking it, and between closing
// it and renaming it over the target): a temporary unchanged for 10 s there is not a save going on.
// Should a file system refuse the lock, a save forced to the device for longer than that could lose its
// temporary; the save then fails and its target stays as it was.
inline constexpr std::chrono::seconds kStaleTemporaryAge{10};
// Whether `name` is a temporary's name as write_atomic makes them: a target's name, ".", 8 lower-case
// hex digits, ".tmp".
bool is_write_temporary_name(std::string_view name);
// Removes the temporaries write_atomic left behind (stopped by a crash or a kill) in `dir` and the folders
// below it, at most `depth` levels down, links never followed: regular files named as
// is_write_temporary_name says, whose lock no writer holds, unchanged for longer than `older_than`. No
// other entry is touched; a folder that cannot be read is passed over. Returns how many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& dir, int depth,
                                     std::chrono::seconds older_than = kStaleTemporaryAge);
// Renames `file` to its name with ".bad" appended (replacing an earlier one there), so that a file that
// does not read is kept for the user rather than overwritten; the new path, or an io error.
Result<std::filesystem::path> set_aside_as_bad(const std::filesystem::path& file);
// Forces a folder's entries (renames, new and removed names) to the device; a failure only weakens
// durability, so it is not reported.
void sync_folder(const std::filesystem::path& dir);
Result<std::string> read_file_bytes(const std::filesystem::path& path);
// The file's bytes when they are valid UTF-8; an io error otherwise.
Result<std::string> read_file_text(const std::filesystem::path& path);
Status create_dirs(const std::filesystem::path& path);
// The text of a path; invalid sequences become U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);
// Which file a path names: its device and inode, so that a file replaced under the same name (another
// inode) is told apart from the one that was there. Plain value.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};
// The identity of the file `path` names, links followed; nothing when it cannot be had (errno says why).
std::optional<FileId> file_id(const std::filesystem::path& path);
// An io error naming the operation and the path: "{what} {path}: {system message}".
AppError io_error(std::string_view what, const std::filesystem::path& path, const std::error_code& ec);

}  // namespace tovik
