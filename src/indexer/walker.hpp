// Source walking and fingerprints: a workspace's sources become one list of supported files, each
// with its BLAKE3 content hash, size and modification time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "workspace/source.hpp"

namespace tovik {

// One file to index. Immutable after construction; share freely.
struct FileCandidate {
  std::string path;          // full path in display form; the identity used for de-duplication
  std::string display_path;  // relative to its folder source, or the picked file's name
  std::string extension;     // lower-cased, one of the supported extensions
  std::string hash;          // BLAKE3 of the bytes, 64 lowercase hex digits
  std::uint64_t size = 0;    // bytes
  std::int64_t mtime = 0;    // whole seconds since 1970, 0 for earlier times
};

// All supported files of the sources, in source order, each path once (the first occurrence wins).
// Fails only with invalid_path when a folder stops being a directory just before its walk; missing
// sources and unreadable files are skipped with a warning. Runs on the caller's thread.
Result<std::vector<FileCandidate>> collect_files(const std::vector<WorkspaceSource>& sources);

// Reads `path` in 64 KiB blocks to hash it. `folder` is the folder source it was found in (none for a
// picked file) and decides display_path. Fails with the io error of the first failed file operation.
Result<FileCandidate> fingerprint_file(const std::filesystem::path& path, const std::string& lower_extension,
                                       const std::optional<std::filesystem::path>& folder);

// Whether the walker keeps an entry of this name (false for the legacy data folder ".tovik").
bool skip_data_dir_filter(const std::filesystem::path& entry);

// How a folder is walked. `global_excludes` defaults to the user's git excludes file.
struct WalkOptions {
  std::optional<std::filesystem::path> global_excludes = std::nullopt;
  bool use_global_excludes_default = true;
};

// Walks `root` depth-first in file-system order, pruning hidden entries, ".tovik" and ignored entries,
// never following links to folders. Calls `visit` for every entry that is not a folder entered.
void walk_folder(const std::filesystem::path& root, const WalkOptions& options,
                 const std::function<void(const std::filesystem::path&)>& visit);

}  // namespace tovik
