#include "core/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/text.hpp"
#include "core/uuid.hpp"

namespace tovik {
namespace {

std::error_code last_error() {
  return {errno, std::system_category()};
}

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

void sync_parent(const std::filesystem::path& target) {
  const auto parent = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;  // the rename already happened; a missing folder sync only weakens durability
  ::fsync(dir);
  ::close(dir);
}

}  // namespace

AppError io_error(std::string_view what, const std::filesystem::path& path, const std::error_code& ec) {
  return AppError::io(std::string(what) + " " + path_to_utf8(path) + ": " + ec.message());
}

std::string path_to_utf8(const std::filesystem::path& path) {
  return to_valid_utf8(path.native());
}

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
    temporary = target;
    temporary += "." + uuid_v4().substr(0, 8) + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(io_error("create", temporary, last_error()));
  Status status = write_all(fd, bytes, temporary);
  if (status && durability == Durability::sync && ::fsync(fd) != 0) {
    status = fail(io_error("sync", temporary, last_error()));
  }
  if (::close(fd) != 0 && status) status = fail(io_error("close", temporary, last_error()));
  if (status && ::rename(temporary.c_str(), target.c_str()) != 0) {
    status = fail(io_error("rename", temporary, last_error()));
  }
  if (!status) {
    ::unlink(temporary.c_str());
    return status;
  }
  if (durability == Durability::sync) sync_parent(target);
  return {};
}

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
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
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
  if (!is_valid_utf8(*bytes))
    return fail(AppError::io("stream did not contain valid UTF-8: " + path_to_utf8(path)));
  return bytes;
}

Status create_dirs(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return fail(io_error("create folder", path, ec));
  return {};
}

}  // namespace tovik
