// File helpers with errors as AppError values (kind io).
#pragma once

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
// is touched. A failure removes it and leaves `target` unchanged.
Status write_atomic(const std::filesystem::path& target, std::string_view bytes,
                    Durability durability = Durability::sync);
// Renames `file` to its name with ".bad" appended (replacing an earlier one there), so that a file that
// does not read is kept for the user rather than overwritten; the new path, or an io error.
Result<std::filesystem::path> set_aside_as_bad(const std::filesystem::path& file);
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
