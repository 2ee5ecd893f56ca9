// The install journal and the undoing of an install stopped midway. Folders are told apart by their
// device and inode, which a rename keeps: a folder with the staged copy's identity in the install's place
// was swapped in, whatever else happened around it.
#include "updater/install_journal.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/json.hpp"
#include "updater/update_package.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Recovery starts in recover_interrupted_update, which looks for leftovers, takes the folder lock
// without waiting and passes on to recover_interrupted_update_locked. That step reads the journal
// and compares the program's identity with the recorded one to decide whether roll_back must undo
// the swaps. The order of the ending matters: swaps are undone first, then the journal goes, then
// the staging folder, so a stop at any point leaves the next run enough to finish.
std::error_code last_error() {
  return {errno, std::generic_category()};
}

Json id_to_json(const FileId& id) {
  return Json{{"device", id.device}, {"inode", id.inode}};
}

// A negative or fractional number is no identity and gives nothing, just as a missing member does.
std::optional<FileId> id_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto device = value.find("device");
  const auto inode = value.find("inode");
  if (device == value.end() || inode == value.end() || !device->is_number_unsigned() ||
      !inode->is_number_unsigned())
    return std::nullopt;
  return FileId{device->get<std::uint64_t>(), inode->get<std::uint64_t>()};
}

// Returns the whole journal or an error, never a partial list. Treating a damaged journal as an
// empty one would let recovery delete it with swapped folders still in place.
Result<InstallJournal> read_install_journal(const InstallPaths& paths) {
  auto text = read_file_bytes(paths.journal);
  if (!text) return fail(std::move(text).error());
  const auto damaged = [&paths](std::string why) {
    return fail(AppError::io("read the update journal " + path_to_utf8(paths.journal) + ": " + why));
  };
  auto parsed = parse_json_strict(*text);
  if (!parsed) return damaged(parsed.error());
  if (!parsed->is_object()) return damaged("not a JSON object");
  InstallJournal journal;
  const auto program = parsed->find("program");
  const auto folders = parsed->find("folders");
  if (program == parsed->end() || folders == parsed->end() || !folders->is_array())
    return damaged("missing `program` or `folders`");
  const auto program_id = id_from_json(*program);
  if (!program_id) return damaged("`program` is not a file identity");
  journal.program = *program_id;
  for (const Json& folder : *folders) {
    if (!folder.is_object()) return damaged("a folder is not a JSON object");
    const auto name = folder.find("name");
    const auto staged = folder.find("staged");
    const auto existed = folder.find("existed");
    if (name == folder.end() || !name->is_string() || staged == folder.end() || existed == folder.end() ||
        !existed->is_boolean())
      return damaged("a folder lacks `name`, `staged` or `existed`");
    const auto staged_id = id_from_json(*staged);
    const std::string folder_name = name->get<std::string>();
    // roll_back joins these names to the install and staging paths, so only names that
    // is_carried_folder accepts get that far.
    if (!staged_id || !is_carried_folder(folder_name)) return damaged("a folder is not readable");
    journal.folders.push_back(JournalFolder{folder_name, *staged_id, existed->get<bool>()});
  }
  return journal;
}

// Puts back each folder that was swapped in, the last swapped first.
Status roll_back(const InstallPaths& paths, const InstallJournal& journal) {
  for (auto it = journal.folders.rbegin(); it != journal.folders.rend(); ++it) {
    const fs::path installed = paths.dir / it->name;
    const fs::path staged = paths.staging / it->name;
    // Suppose the old folder has inode 10 and the staged copy 20. After the swap the install holds
    // 20, which matches and is exchanged back; a second run finds 10 and skips it.
    if (file_id(installed) != it->staged) continue;  // never swapped in, or already put back
    // A folder the install had before lies in staging now, so the two trade places in one step. A
    // folder new to this release has no counterpart there and is just moved out; RENAME_NOREPLACE
    // makes that fail if the staging name is taken.
    const int rc = it->existed
                       ? ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE)
                       : ::renameat2(AT_FDCWD, installed.c_str(), AT_FDCWD, staged.c_str(), RENAME_NOREPLACE);
    // Stopping here keeps the journal, because the caller returns before removing it. The next run
    // skips the folders already put back and goes on with the rest.
    if (rc != 0) return fail(io_error("put back the old", installed, last_error()));
  }
  // Must come before the caller removes the journal: if that removal reached the disk ahead of the
  // renames, a power cut could leave swapped folders with no record of them.
  sync_folder(paths.dir);
  return {};
}

}  // namespace

// For a program "bin/app" this gives "bin/.app.update" and "bin/.app.update.journal". Staging sits
// beside the program because a rename can't cross file systems.
InstallPaths install_paths(const fs::path& program) {
  const fs::path dir = program.parent_path();
  const std::string name = program.filename().string();
  return InstallPaths{program, dir, dir / ("." + name + ".update"), dir / ("." + name + ".update.journal")};
}

// A failure is dropped because recover_interrupted_update also looks for a staging folder without
// a journal and tries again.
void remove_staging(const InstallPaths& paths) {
  std::error_code ignored;
  fs::remove_all(paths.staging, ignored);
}

Status remove_journal(const InstallPaths& paths) {
  // A journal that is already gone counts as removed, so the call can be repeated.
  if (::unlink(paths.journal.c_str()) != 0 && errno != ENOENT)
    return fail(io_error("remove", paths.journal, last_error()));
  sync_folder(paths.dir);
  return {};
}

// The array keeps the order of journal.folders, which roll_back walks backwards. The member names
// must match those read_install_journal looks for.
Status write_install_journal(const InstallPaths& paths, const InstallJournal& journal) {
  Json folders = Json::array();
  for (const JournalFolder& folder : journal.folders) {
    folders.push_back(
        Json{{"name", folder.name}, {"staged", id_to_json(folder.staged)}, {"existed", folder.existed}});
  }
  const Json record{{"program", id_to_json(journal.program)}, {"folders", std::move(folders)}};
  return write_atomic(paths.journal, to_json_text(record), Durability::sync);
}

// Has three outcomes: a held lock, an empty optional when `wait` is false and another holder has
// it, or an error. O_CLOEXEC keeps a program started from here from inheriting the descriptor and
// with it the lock.
Result<std::optional<InstallFolderLock>> InstallFolderLock::lock(const fs::path& dir, bool wait) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(io_error("open the install folder", dir, last_error()));
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return std::optional<InstallFolderLock>(InstallFolderLock(fd));
  // Saved before close, which may change errno.
  const std::error_code failed = last_error();
  ::close(fd);
  if (!wait && failed == std::errc::operation_would_block) return std::optional<InstallFolderLock>();
  return fail(io_error("lock the install folder", dir, failed));
}

Result<InstallFolderLock> InstallFolderLock::take(const fs::path& dir) {
  auto held = lock(dir, true);
  if (!held) return fail(std::move(held).error());
  // The outer dereference opens the result and the inner one the optional, which is never empty
  // here because lock returns an empty one only when `wait` is false.
  return std::move(**held);
}

Result<std::optional<InstallFolderLock>> InstallFolderLock::try_take(const fs::path& dir) {
  return lock(dir, false);
}

InstallFolderLock::~InstallFolderLock() {
  // Closing the descriptor releases the lock. A moved-from object holds -1 and closes nothing.
  if (fd_ >= 0) ::close(fd_);
}

Result<UpdateRecovery> recover_interrupted_update(const fs::path& program) {
  const InstallPaths paths = install_paths(program);
  std::error_code ec;
  // A first look without the lock, so a start with no leftovers never opens or locks the folder.
  // The journal is looked for again under the lock, since its holder may have finished in between.
  if (!fs::exists(paths.journal, ec) && !fs::exists(paths.staging, ec)) return UpdateRecovery::nothing_to_do;
  auto lock = InstallFolderLock::try_take(paths.dir);
  if (!lock) return fail(std::move(lock).error());
  // The leftovers belong to an install still running, so they are not touched.
  if (!*lock) return UpdateRecovery::busy;
  return recover_interrupted_update_locked(paths);
}

Result<UpdateRecovery> recover_interrupted_update_locked(const InstallPaths& paths) {
  std::error_code ec;
  if (!fs::exists(paths.journal, ec)) {
    // Stopped before its journal: nothing was swapped, and what was staged is of no use.
    remove_staging(paths);
    return UpdateRecovery::nothing_to_do;
  }
  auto journal = read_install_journal(paths);
  if (!journal) return fail(std::move(journal).error());
  // The program is renamed only after every folder was swapped: with it in place the install is whole.
  const bool completed = file_id(paths.program) == journal->program;
  if (!completed) {
    if (auto undone = roll_back(paths, *journal); !undone) return fail(std::move(undone).error());
  }
  if (auto removed = remove_journal(paths); !removed) return fail(std::move(removed).error());
  // Comes after the journal's removal: while a journal exists, roll_back may still need the old
  // folders kept in staging.
  remove_staging(paths);
  return completed ? UpdateRecovery::completed : UpdateRecovery::rolled_back;
}

}  // namespace tovik
