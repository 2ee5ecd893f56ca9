// What an update install is doing, written beside the program before it swaps anything, so that an
// install stopped between its swaps (a crash, a kill, a power cut) is undone at the next start and the
// program never runs beside folders of another release.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/fs.hpp"

namespace tovik {

// The install's own entries beside the program "NAME": the staging folder ".NAME.update" (the new
// release before its swaps, the old folders after them) and the journal ".NAME.update.journal".
struct InstallPaths {
  std::filesystem::path program;
  std::filesystem::path dir;
  std::filesystem::path staging;
  std::filesystem::path journal;
};
InstallPaths install_paths(const std::filesystem::path& program);

// One carried folder of an install: which folder the new release's copy is (its identity stays with it
// through the renames) and whether the install had that folder before.
struct JournalFolder {
  std::string name;
  FileId staged;
  bool existed = false;
};
// The journal: the new program's identity and the folders in the order they are swapped.
struct InstallJournal {
  FileId program;
  std::vector<JournalFolder> folders;
};

// Writes the journal through write_atomic, forced to the device. Errors: kind io.
Status write_install_journal(const InstallPaths& paths, const InstallJournal& journal);

// Removes the journal (kind io when it cannot) and the staging folder (left when it cannot).
Status remove_journal(const InstallPaths& paths);
void remove_staging(const InstallPaths& paths);

// Holds the install folder's lock (flock on the folder itself) so that two processes never install or
// undo an install in one folder at once; released when the object goes or the process ends.
class InstallFolderLock {
 public:
  // Waits for the lock. Errors: kind io.
  static Result<InstallFolderLock> take(const std::filesystem::path& dir);
  // Takes the lock when no other process holds it; nothing when one does. Errors: kind io.
  static Result<std::optional<InstallFolderLock>> try_take(const std::filesystem::path& dir);
  InstallFolderLock(InstallFolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  InstallFolderLock& operator=(InstallFolderLock&&) = delete;
  InstallFolderLock(const InstallFolderLock&) = delete;
  ~InstallFolderLock();

 private:
  explicit InstallFolderLock(int fd) : fd_(fd) {}
  static Result<std::optional<InstallFolderLock>> lock(const std::filesystem::path& dir, bool wait);
  int fd_ = -1;
};

enum class UpdateRecovery {
  nothing_to_do,  // no journal: no install was stopped midway
  rolled_back,    // the old program's folders were put back
  completed,      // the new program was already in place; only the journal and the old folders went
  busy,           // another process holds the install folder (it is installing right now)
};

// Brings an install stopped midway to one release, with the install folder's lock held: when the journal
// shows the new program in place, every folder was swapped before it, so only the journal and the old
// folders are removed; otherwise each folder that was swapped in is put back (found by its identity, so
// running this again after a stop in the middle of it is safe). A staging folder left without a journal
// is removed. Errors: kind io, the journal kept so that the next start tries again.
Result<UpdateRecovery> recover_interrupted_update(const std::filesystem::path& program);
// The same for a caller that holds the lock already.
Result<UpdateRecovery> recover_interrupted_update_locked(const InstallPaths& paths);

}  // namespace tovik
