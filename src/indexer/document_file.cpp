// DocumentFile: open(2) with O_NOFOLLOW and O_NONBLOCK, then fstat and fstatfs on the descriptor.
#include "indexer/document_file.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "core/fs.hpp"

namespace tovik {
namespace {

// The kernel's virtual file systems: their "files" are process state, credentials or devices (the
// environment of a process, with its API tokens, reads as a plain file of size 0), never documents.
bool is_virtual_file_system(const struct ::statfs& fs) {
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case TRACEFS_MAGIC:
    case BPF_FS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC:
      return true;
    default:
      return false;
  }
}

AppError refused(const std::filesystem::path& path, std::string_view why) {
  return AppError::invalid_path(path_to_utf8(path) + std::string(why));
}

}  // namespace

Result<DocumentFile> DocumentFile::open(const std::filesystem::path& path,
                                        const OpenDocumentOptions& options) {
  // Without O_NONBLOCK a FIFO put in a file's place would hang the open until a writer came.
  const int flags =
      O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (options.follow_final_link ? 0 : O_NOFOLLOW);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    if (errno == ELOOP && !options.follow_final_link) return fail(refused(path, " was replaced by a link"));
    return fail(io_error("open", path, std::error_code(errno, std::generic_category())));
  }
  DocumentFile file(fd, {}, 0);  // closes the descriptor on every way out below
  struct ::stat info {};
  struct ::statfs fs {};
  if (::fstat(fd, &info) != 0 || ::fstatfs(fd, &fs) != 0) {
    return fail(io_error("read metadata of", path, std::error_code(errno, std::generic_category())));
  }
  if (!S_ISREG(info.st_mode)) return fail(refused(path, " is not a regular file"));
  if (is_virtual_file_system(fs)) return fail(refused(path, " is a system file"));
  file.identity_ =
      FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::uint64_t>(info.st_size)};
  file.mtime_ = info.st_mtim.tv_sec > 0 ? static_cast<std::int64_t>(info.st_mtim.tv_sec) : 0;
  if (options.expected) {
    if (file.identity_.device != options.expected->device ||
        file.identity_.inode != options.expected->inode) {
      return fail(refused(path, " was replaced by another file after it was found"));
    }
    if (file.identity_.size != options.expected->size) {
      return fail(
          AppError::io(path_to_utf8(path) + " changed after it was found; it is read again on the next run"));
    }
  }
  return file;
}

DocumentFile::DocumentFile(DocumentFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), identity_(other.identity_), mtime_(other.mtime_) {}

DocumentFile& DocumentFile::operator=(DocumentFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    identity_ = other.identity_;
    mtime_ = other.mtime_;
  }
  return *this;
}

DocumentFile::~DocumentFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::filesystem::path> DocumentFile::location() const {
  const std::string link = "/proc/self/fd/" + std::to_string(fd_);
  std::array<char, 4096> target{};
  const ::ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
  return std::filesystem::path(std::string(target.data(), static_cast<std::size_t>(n)));
}

}  // namespace tovik
