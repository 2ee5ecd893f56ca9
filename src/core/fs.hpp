// File helpers with errors as AppError values (kind io).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tovik {

enum class Durability {
  flush_only,  // written and closed; the rename may reach the disk before the data
  sync,        // data forced to the device before the rename, and the folder after it
};

// Writes `bytes` to `target` + ".tmp", then renames it over `target`. A failure leaves `target` unchanged.
Status write_atomic(const std::filesystem::path& target, std::string_view bytes,
                    Durability durability = Durability::sync);
// Like write_atomic with an explicit temporary path (for files whose temporary name differs).
Status write_atomic_via(const std::filesystem::path& target, const std::filesystem::path& temporary,
                        std::string_view bytes, Durability durability = Durability::sync);
// For a target the user named (an export): writes `bytes` to a new temporary file beside `target` (a
// random name, created exclusively and never through a symbolic link, so no other file is touched), forces
// it to the device, then renames it over `target`. A failure removes the temporary file and leaves
// `target` as it was.
Status write_atomic_fresh(const std::filesystem::path& target, std::string_view bytes);
Result<std::string> read_file_bytes(const std::filesystem::path& path);
// The file's bytes when they are valid UTF-8; an io error otherwise.
Result<std::string> read_file_text(const std::filesystem::path& path);
Status create_dirs(const std::filesystem::path& path);
// The text of a path; invalid sequences become U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);
// An io error naming the operation and the path: "{what} {path}: {system message}".
AppError io_error(std::string_view what, const std::filesystem::path& path, const std::error_code& ec);

}  // namespace tovik
