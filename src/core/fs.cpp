/*
 * Reads files whole, replaces them in one step and tidies up after interrupted writes, on top of
 * POSIX descriptors and std::filesystem. A write goes to a locked temporary beside the target,
 * which is then renamed over it, so a reader sees either the old content or the new. The clean-up
 * recognises such leftovers by name, then by lock and age, so the naming in write_atomic and the
 * test in is_write_temporary_name have to change together. System failures that are reported
 * become io errors naming the action, the path and the system's message.
 */
#include "core/fs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/text.hpp"
#include "core/uuid.hpp"

namespace tovik {
namespace {

// Call this before anything else that may overwrite errno.
std::error_code last_error() {
  return {errno, std::system_category()};
}

// One write may accept only part of the data: with 10 bytes of which 4 are taken, the next round
// offers the remaining 6 from offset 4. Empty input succeeds without a call.
Status write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error("write", path, last_error()));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Whether the temporary at `path` is a regular file no writer holds locked, unchanged for longer than
// `older_than`. Opened without following a link and without waiting (a FIFO put there never blocks).
bool is_stale_temporary(const std::filesystem::path& path, std::chrono::seconds older_than,
                        std::chrono::system_clock::time_point now) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // The order counts: the lock is tried only on a regular file, and getting it shows that no
  // writer holds it. Closing the descriptor releases it again.
  bool stale = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (stale) {
    const auto changed =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    // Strictly older, so a file exactly at the limit is kept, as is one whose time lies in the
    // future.
    stale = now - changed > older_than;
  }
  ::close(fd);
  return stale;
}

}  // namespace

// Syncing a file does not cover its entry in the folder, so a rename needs this to survive a power
// loss. It is best effort: failures are not reported.
void sync_folder(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

AppError io_error(std::string_view what, const std::filesystem::path& path, const std::error_code& ec) {
  return AppError::io(std::string(what) + " " + path_to_utf8(path) + ": " + ec.message());
}

std::string path_to_utf8(const std::filesystem::path& path) {
  // Native paths are arbitrary bytes, while messages end up in JSON, which needs UTF-8.
  return to_valid_utf8(path.native());
}

// Device and inode together identify a file, so two hard links compare equal. stat follows
// symbolic links, so a link yields the id of its target.
std::optional<FileId> file_id(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

Status write_atomic(const std::filesystem::path& target, std::string_view bytes, Durability durability) {
  std::filesystem::path temporary;
  int fd = -1;
  // A name already taken (by a crashed write's leftover, or a guess) is passed over for a fresh one.
  for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
    // The temporary stays in the target's folder because rename cannot cross file systems.
    temporary = target;
    // For example, notes.json becomes notes.json.1a2b3c4d.tmp.
    temporary += "." + uuid_v4().substr(0, 8) + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(io_error("create", temporary, last_error()));
  // Tells the clean-up at start that a writer is still at work; without the lock only the age bound does.
  ::flock(fd, LOCK_EX | LOCK_NB);
  Status status = write_all(fd, bytes, temporary);
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete content.
  if (status && durability == Durability::sync && ::fsync(fd) != 0) {
    status = fail(io_error("sync", temporary, last_error()));
  }
  // The descriptor is closed even after a failure, but an earlier error is the one kept.
  if (::close(fd) != 0 && status) status = fail(io_error("close", temporary, last_error()));
  if (status && ::rename(temporary.c_str(), target.c_str()) != 0) {
    status = fail(io_error("rename", temporary, last_error()));
  }
  if (!status) {
    ::unlink(temporary.c_str());
    return status;
  }
  // The rename already happened; a missing folder sync only weakens durability.
  if (durability == Durability::sync)
    sync_folder(target.has_parent_path() ? target.parent_path() : std::filesystem::path("."));
  return {};
}

bool is_write_temporary_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  constexpr std::size_t kRandom = 8;
  // At least one character of the target's name, then ".", the random part and the suffix.
  if (name.size() < 1 + 1 + kRandom + kSuffix.size() || !name.ends_with(kSuffix)) return false;
  // In "a.0123abcd.tmp", 14 characters and the shortest match, the random part starts at 14 - 4 -
  // 8 = 2 and the dot sits at 1. Upper-case hex digits are refused.
  const std::string_view random = name.substr(name.size() - kSuffix.size() - kRandom, kRandom);
  const char dot = name[name.size() - kSuffix.size() - kRandom - 1];
  return dot == '.' && std::all_of(random.begin(), random.end(),
                                   [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A depth of 0 looks at the folder itself only, and each further level admits one more layer of
// subfolders. A folder that cannot be opened counts as 0 removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& dir, int depth,
                                     std::chrono::seconds older_than) {
  namespace fs = std::filesystem;
  std::size_t removed = 0;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return 0;
  const auto now = std::chrono::system_clock::now();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    // The link itself is examined, not its target, so a link to a folder is never entered and
    // cannot cause a loop.
    const auto type = it->symlink_status(ec).type();
    if (ec) continue;
    if (type == fs::file_type::directory) {
      if (depth > 0) removed += remove_stale_temporaries(path, depth - 1, older_than);
      continue;
    }
    if (type != fs::file_type::regular || !is_write_temporary_name(path.filename().native())) continue;
    if (is_stale_temporary(path, older_than, now) && ::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

// The suffix is appended to the full name, giving notes.json.bad. An earlier file of that name is
// replaced, so only the latest bad copy remains.
Result<std::filesystem::path> set_aside_as_bad(const std::filesystem::path& file) {
  std::filesystem::path bad = file;
  bad += ".bad";
  std::error_code ec;
  std::filesystem::rename(file, bad, ec);
  if (ec) return fail(io_error("rename", file, ec));
  return bad;
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(io_error("open", path, last_error()));
  std::string out;
  char buffer[64 * 1024];
  // Reads until end of file instead of relying on a reported size, so a file that grows meanwhile
  // is still read correctly.
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may change errno.
      const auto ec = last_error();
      ::close(fd);
      return fail(io_error("read", path, ec));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<std::string> read_file_text(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return bytes;
  // Invalid text is refused, not repaired, so a caller cannot write back silently altered content.
  if (!is_valid_utf8(*bytes))
    return fail(AppError::io("stream did not contain valid UTF-8: " + path_to_utf8(path)));
  return bytes;
}

Status create_dirs(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // Only the error code decides: create_directories returns false for a folder that already
  // exists, and that counts as success here.
  if (ec) return fail(io_error("create folder", path, ec));
  return {};
}

}  // namespace tovik
