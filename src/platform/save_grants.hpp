// The files the user chose in a save dialog. A command that writes a file the page names (an export)
// writes only to such a path, so a page cannot overwrite an arbitrary file by naming it.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace tovik {

// Thread-safe.
class SaveGrants {
 public:
  // Called by the host with the path a save dialog returned.
  void grant(std::string path) {
    std::lock_guard lock(mutex_);
    paths_.insert(std::move(path));
  }
  bool granted(std::string_view path) const {
    std::lock_guard lock(mutex_);
    return paths_.find(path) != paths_.end();
  }
  // Uses the grant up: true when the path was granted. One dialog answer allows one write, so a page
  // cannot write a file again (nor retry a failed write) without the user choosing it again.
  bool take(std::string_view path) {
    std::lock_guard lock(mutex_);
    auto it = paths_.find(path);
    if (it == paths_.end()) return false;
    paths_.erase(it);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::multiset<std::string, std::less<>> paths_;  // guarded by mutex_; one entry per dialog answer
};

// The process's one table, shared by the host's dialogs and the commands.
inline SaveGrants& save_dialog_grants() {
  static SaveGrants grants;
  return grants;
}

}  // namespace tovik
