// Source walking and fingerprints: a workspace's sources become one list of supported files, each
// with its BLAKE3 content hash, size and modification time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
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
  // The file that is read: the link's target for a link, else the path itself. Checked when found to be
  // a regular file inside the workspace's sources and outside the kernel's virtual file systems.
  std::filesystem::path read_path;
  // The file the hash was read from (0 when unknown): the parse reads only that same file.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// A file the walk found but will not index, with the reason (a per-file error for the run).
struct RefusedFile {
  std::string path;          // as FileCandidate::path
  std::string display_path;  // as FileCandidate::display_path
  AppError error;
};

// One entry of a scan in walk order: a file to index, or one that is reported instead.
struct ScannedFile {
  FileCandidate file;               // for a refused file only path and display_path are set
  std::optional<AppError> refusal;  // set when the file is not to be read
};

// A place whose indexed files must be kept because it could not be looked at: a source folder that is
// missing or unreadable as a whole, a sub-folder that cannot be read, a picked file whose folder is gone.
struct UnavailablePlace {
  std::string path;          // key form; rows at this path or below it are kept
  std::string display_path;  // for the report
  AppError error;
};

// Everything a walk of the workspace's sources found. Each `path` appears once among `files`.
struct SourceScan {
  std::vector<ScannedFile> files;
  std::vector<UnavailablePlace> unavailable;
};

// All supported files of the sources, in source order, each path once (the first occurrence wins).
// Fails only with invalid_path when a folder stops being a directory just before its walk; missing
// sources and unreadable files are skipped with a warning. Runs on the caller's thread.
Result<std::vector<FileCandidate>> collect_files(const std::vector<WorkspaceSource>& sources);

// Like collect_files, but also lists the files the walk refuses (links out of the workspace, files of the
// kernel's virtual file systems, FIFOs, sockets and devices, unreadable files) and the places it could
// not look at. Runs on the caller's thread.
Result<SourceScan> scan_sources(const std::vector<WorkspaceSource>& sources);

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
  // Called for a folder (the root included) that cannot be listed, or whose listing breaks off.
  std::function<void(const std::filesystem::path&, const std::error_code&)> on_unreadable = nullptr;
};

// Walks `root` depth-first in file-system order, pruning hidden entries, ".tovik" and ignored entries,
// never following links to folders. Calls `visit` for every entry that is not a folder entered.
void walk_folder(const std::filesystem::path& root, const WalkOptions& options,
                 const std::function<void(const std::filesystem::path&)>& visit);

}  // namespace tovik
