// A document opened once, by descriptor, for everything that reads it: the fingerprint of the walk and
// the parse that follows it. Opening never follows a final link and never blocks, and what is opened
// must be a regular file on a real file system, so a file swapped for a link, a FIFO or a device after
// it was found is refused instead of read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace tovik {

// Which file a descriptor reads, as the walk recorded it. Plain value.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct OpenDocumentOptions {
  bool follow_final_link = false;        // true only for a path a person named (the parse tool)
  std::optional<FileIdentity> expected;  // set: refuse any other file, or this one at another size
};

// An open, checked, read-only descriptor; closed with the object. Move-only; one owner at a time.
class DocumentFile {
 public:
  // Errors name `path`: invalid_path (a link in the final component, not a regular file, a file of the
  // kernel's virtual file systems, another file than `expected`), io (the open or its metadata failed,
  // or `expected` at another size: the file changed after it was found).
  static Result<DocumentFile> open(const std::filesystem::path& path, const OpenDocumentOptions& options);

  DocumentFile(DocumentFile&& other) noexcept;
  DocumentFile& operator=(DocumentFile&& other) noexcept;
  DocumentFile(const DocumentFile&) = delete;
  DocumentFile& operator=(const DocumentFile&) = delete;
  ~DocumentFile();

  int fd() const { return fd_; }
  const FileIdentity& identity() const { return identity_; }
  std::int64_t mtime_seconds() const { return mtime_; }
  // Where the kernel says the descriptor's file lies now (links resolved), when it can say.
  std::optional<std::filesystem::path> location() const;

 private:
  DocumentFile(int fd, FileIdentity identity, std::int64_t mtime)
      : fd_(fd), identity_(identity), mtime_(mtime) {}

  int fd_ = -1;
  FileIdentity identity_;
  std::int64_t mtime_ = 0;
};

}  // namespace tovik
