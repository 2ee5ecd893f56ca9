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
#include "updater/install_journal.hpp"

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

// Writes the whole release into the staging folder, each carried folder and the program forced to the
// device.
Status stage_package(const InstallPaths& paths, const UpdatePackage& package) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::create_directory(paths.staging, ec)) return fail(io_error("create", paths.staging, ec));
  for (const std::string& folder : package.folders) {
    if (auto made = create_dirs(paths.staging / folder); !made) return made;
  }
  for (const std::string& folder : package.directories) {
    if (auto made = create_dirs(paths.staging / folder); !made) return made;
  }
  for (const PackageFile& file : package.files) {
    const fs::path target = paths.staging / file.path;
    if (auto made = create_dirs(target.parent_path()); !made) return made;
    if (auto written = write_atomic(target, file.bytes, Durability::sync); !written) return written;
    fs::permissions(target, file.executable ? kExecutable : kReadable, fs::perm_options::replace, ec);
    if (ec) return fail(io_error("set the permissions of", target, ec));
  }
  auto perms = kExecutable;
  if (const auto status = fs::status(paths.program, ec); !ec && fs::exists(status))
    perms = status.permissions();
  const fs::path staged_program = paths.staging / paths.program.filename();
  if (auto written = write_atomic(staged_program, package.program, Durability::sync); !written)
    return written;
  fs::permissions(staged_program, perms, fs::perm_options::replace, ec);
  if (ec) return fail(io_error("set the permissions of", staged_program, ec));
  for (const std::string& directory : package.directories) sync_folder(paths.staging / directory);
  for (const std::string& folder : package.folders) sync_folder(paths.staging / folder);
  sync_folder(paths.staging);
  return {};
}

// The journal of a staged release: the staged copies' identities, and which folders the install has.
Result<InstallJournal> journal_of_staging(const InstallPaths& paths, const UpdatePackage& package) {
  namespace fs = std::filesystem;
  InstallJournal journal;
  const auto identity = [](const fs::path& path) -> Result<FileId> {
    if (auto id = file_id(path)) return *id;
    return fail(io_error("read the identity of", path, last_error()));
  };
  auto program = identity(paths.staging / paths.program.filename());
  if (!program) return fail(std::move(program).error());
  journal.program = *program;
  for (const std::string& folder : package.folders) {
    auto staged = identity(paths.staging / folder);
    if (!staged) return fail(std::move(staged).error());
    std::error_code ec;
    const bool existed = fs::symlink_status(paths.dir / folder, ec).type() == fs::file_type::directory;
    journal.folders.push_back(JournalFolder{folder, *staged, existed});
  }
  return journal;
}

// A failed step puts back what was swapped; should even that fail, the journal stays for the next start.
Status undo_after(const InstallPaths& paths, AppError failure) {
  if (auto undone = recover_interrupted_update_locked(paths); !undone) {
    return fail(AppError::io(app_error_fmt(failure) + "; putting the old folders back failed too (" +
                             app_error_fmt(undone.error()) + "), the next start tries again"));
  }
  return fail(std::move(failure));
}

}  // namespace

Status install_update_package(const std::filesystem::path& program, const UpdatePackage& package,
                              const InstallStepHook& after_step) {
  namespace fs = std::filesystem;
  const InstallPaths paths = install_paths(program);
  const auto step = [&after_step](std::string_view name) {
    if (after_step) after_step(name);
  };
  std::error_code ec;
  if (!fs::is_directory(paths.dir, ec))
    return fail(io_error("install into", paths.dir, std::make_error_code(std::errc::not_a_directory)));
  for (std::string_view folder : kCarriedFolders) {
    if (!is_carried_folder_in(package, folder)) {
      return fail(AppError::other("the update package does not hold the folder " + std::string(folder)));
    }
  }
  auto lock = InstallFolderLock::take(paths.dir);
  if (!lock) return fail(std::move(lock).error());
  // An install stopped midway is undone first: its staging folder may hold the only old folders.
  if (auto recovered = recover_interrupted_update_locked(paths); !recovered)
    return fail(std::move(recovered).error());

  if (auto staged = stage_package(paths, package); !staged) {
    remove_staging(paths);
    return staged;
  }
  step("staged");
  auto journal = journal_of_staging(paths, package);
  if (!journal) {
    remove_staging(paths);
    return fail(std::move(journal).error());
  }
  if (auto written = write_install_journal(paths, *journal); !written) {
    remove_staging(paths);
    return written;
  }
  step("journal written");

  // Each carried folder trades places with the installed one; a folder the install lacked is moved in.
  for (const JournalFolder& folder : journal->folders) {
    const fs::path installed = paths.dir / folder.name;
    const fs::path staged = paths.staging / folder.name;
    const int rc = folder.existed
                       ? ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE)
                       : ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, installed.c_str(), RENAME_NOREPLACE);
    if (rc != 0) return undo_after(paths, io_error("install", installed, last_error()));
    step("swapped " + folder.name);
  }
  const fs::path staged_program = paths.staging / program.filename();
  if (::rename(staged_program.c_str(), program.c_str()) != 0) {
    return undo_after(paths, io_error("install", program, last_error()));
  }
  sync_folder(paths.dir);
  step("program replaced");
  // The new release is whole: the journal goes, then the old folders traded into the staging folder. A
  // journal that cannot be removed is cleared by the next start, which finds the new program in place.
  (void)remove_journal(paths);
  step("journal removed");
  remove_staging(paths);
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
