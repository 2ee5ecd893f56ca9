// Program replacement and restart on Linux. Folders trade places with renameat2(RENAME_EXCHANGE), so an
// installed folder is never missing or half-written. The new program is started with execv rather than
// as a child: the process keeps its identity and nothing of the old program runs beside the new one.
#include "updater/program_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "core/fs.hpp"

namespace tovik {
namespace {

std::error_code last_error() {
  return {errno, std::generic_category()};
}

constexpr auto kExecutable = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                             std::filesystem::perms::others_exec;
constexpr auto kReadable = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                           std::filesystem::perms::group_read | std::filesystem::perms::others_read;

// Removes the staging folder, with the old folders traded into it, when the install is over either way.
struct StagingFolder {
  explicit StagingFolder(std::filesystem::path folder) : path(std::move(folder)) {}
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

// Makes the folder's new entries durable; a failure only weakens durability, so it is not reported.
void sync_folder(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Status install_update_package(const std::filesystem::path& program, const UpdatePackage& package) {
  namespace fs = std::filesystem;
  const fs::path dir = program.parent_path();
  const fs::path staging = dir / ("." + program.filename().string() + ".update");
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    return fail(io_error("install into", dir, std::make_error_code(std::errc::not_a_directory)));
  fs::remove_all(staging, ec);  // what an interrupted update left
  if (!fs::create_directory(staging, ec)) return fail(io_error("create", staging, ec));
  StagingFolder cleanup{staging};

  for (const std::string& folder : package.folders) {
    if (auto made = create_dirs(staging / folder); !made) return made;
  }
  for (const std::string& folder : package.directories) {
    if (auto made = create_dirs(staging / folder); !made) return made;
  }
  for (const PackageFile& file : package.files) {
    const fs::path target = staging / file.path;
    if (auto made = create_dirs(target.parent_path()); !made) return made;
    if (auto written = write_atomic(target, file.bytes, Durability::sync); !written) return written;
    fs::permissions(target, file.executable ? kExecutable : kReadable, fs::perm_options::replace, ec);
    if (ec) return fail(io_error("set the permissions of", target, ec));
  }
  auto perms = kExecutable;
  if (const auto status = fs::status(program, ec); !ec && fs::exists(status)) perms = status.permissions();
  const fs::path staged_program = staging / program.filename();
  if (auto written = write_atomic(staged_program, package.program, Durability::sync); !written)
    return written;
  fs::permissions(staged_program, perms, fs::perm_options::replace, ec);
  if (ec) return fail(io_error("set the permissions of", staged_program, ec));

  // Each carried folder trades places with the installed one; a folder the install lacked is moved in.
  // `swapped` remembers what to undo should a later step fail.
  std::vector<std::pair<fs::path, bool>> swapped;  // installed folder, whether it existed before
  auto undo = [&] {
    for (auto it = swapped.rbegin(); it != swapped.rend(); ++it) {
      const fs::path staged = staging / it->first.filename();
      if (it->second) {
        ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, it->first.c_str(), RENAME_EXCHANGE);
      } else {
        ::rename(it->first.c_str(), staged.c_str());
      }
    }
  };
  for (const std::string& folder : package.folders) {
    const fs::path installed = dir / folder;
    const fs::path staged = staging / folder;
    const bool existed = fs::symlink_status(installed, ec).type() == fs::file_type::directory;
    const int rc = existed
                       ? ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE)
                       : ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, installed.c_str(), RENAME_NOREPLACE);
    if (rc != 0) {
      const std::error_code failed = last_error();
      undo();
      return fail(io_error("install", installed, failed));
    }
    swapped.emplace_back(installed, existed);
  }
  if (::rename(staged_program.c_str(), program.c_str()) != 0) {
    const std::error_code failed = last_error();
    undo();
    return fail(io_error("install", program, failed));
  }
  sync_folder(dir);
  return {};
}

Status restart_program(const std::filesystem::path& program) {
  auto cmdline = read_file_bytes("/proc/self/cmdline");
  if (!cmdline) return fail(std::move(cmdline).error());
  // The arguments are NUL-terminated strings one after another; the first is replaced by the program.
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < cmdline->size()) {
    const std::size_t end = cmdline->find('\0', start);
    args.push_back(cmdline->substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (args.empty()) args.emplace_back();
  args.front() = program.string();
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return fail(io_error("restart", program, last_error()));
}

}  // namespace tovik
