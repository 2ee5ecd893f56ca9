// inotify watches one folder, not a tree, so every folder below a root gets its own watch, and folders
// that appear later are added (and scanned, since files can land in them before the watch exists).
#include "platform/linux/folder_watch_inotify.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace tovik {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

std::string errno_text(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// `path` with its leading `from` replaced by `to` when `path` lies under `from` (whole components).
std::optional<fs::path> rebase(const fs::path& path, const fs::path& from, const fs::path& to) {
  auto p = path.begin();
  for (auto f = from.begin(); f != from.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return std::nullopt;
  }
  fs::path out = to;
  for (; p != path.end(); ++p) out /= *p;
  return out;
}

// Not thread-safe except interrupt(); see FolderWatch.
class LinuxFolderWatch final : public FolderWatch {
 public:
  LinuxFolderWatch(int inotify_fd, int wake_fd) : fd_(inotify_fd), wake_fd_(wake_fd) {}
  ~LinuxFolderWatch() override {
    ::close(fd_);
    ::close(wake_fd_);
  }
  LinuxFolderWatch(const LinuxFolderWatch&) = delete;
  LinuxFolderWatch& operator=(const LinuxFolderWatch&) = delete;

  Status watch_recursive(const fs::path& root) override {
    const int wd = ::inotify_add_watch(fd_, root.c_str(), kMask | IN_ONLYDIR);
    if (wd < 0) return fail(AppError::other(errno_text(errno)));
    roots_.push_back(root);
    remember(wd, root);
    add_children(root, false);
    return {};
  }

  FolderChanges wait(std::chrono::milliseconds timeout) override {
    std::array<pollfd, 2> fds{pollfd{fd_, POLLIN, 0}, pollfd{wake_fd_, POLLIN, 0}};
    if (pending_.changes.empty() && pending_.errors.empty()) {
      const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
      if (ready < 0 && errno != EINTR) pending_.errors.push_back("poll: " + errno_text(errno));
    }
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      (void)!::read(wake_fd_, &count, sizeof(count));
    }
    drain();
    FolderChanges out = std::move(pending_);
    pending_ = {};
    return out;
  }

  void interrupt() override {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof(one));
  }

 private:
  void remember(int wd, const fs::path& folder) {
    auto it = dirs_.find(wd);
    if (it != dirs_.end() && it->second != folder) {
      // The same folder came back under a new name (moved inside the tree): rename it and its children.
      const fs::path old = it->second;
      for (auto& [other_wd, path] : dirs_) {
        if (auto moved = rebase(path, old, folder)) path = *moved;
      }
    }
    dirs_[wd] = folder;
  }

  // Watches the folders below `folder`; with `report`, every entry found is reported as created.
  void add_children(const fs::path& folder, bool report) {
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
      pending_.errors.push_back(folder.string() + ": " + ec.message());
      return;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path entry = it->path();
      if (report) pending_.changes.push_back(FolderChange{FolderChange::Kind::create, {entry}});
      std::error_code type_ec;
      if (it->is_symlink(type_ec) || !it->is_directory(type_ec)) continue;
      add_folder(entry, report);
    }
  }

  void add_folder(const fs::path& folder, bool report) {
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), kMask | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd < 0) {
      // A folder that vanished again is no error; anything else (the watch limit) is reported.
      if (errno != ENOENT && errno != ENOTDIR)
        pending_.errors.push_back(folder.string() + ": " + errno_text(errno));
      return;
    }
    remember(wd, folder);
    add_children(folder, report);
  }

  void drain() {
    alignas(inotify_event) std::array<char, 64 * 1024> buffer;
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n <= 0) {
        if (n < 0 && errno != EAGAIN && errno != EINTR)
          pending_.errors.push_back("read: " + errno_text(errno));
        return;
      }
      for (ssize_t offset = 0; offset < n;) {
        inotify_event event;
        std::memcpy(&event, buffer.data() + offset, sizeof(event));
        const char* name = buffer.data() + offset + sizeof(inotify_event);
        handle(event, event.len > 0 ? std::string(name) : std::string());
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
      }
    }
  }

  // Stops watching `folder` and every folder below it.
  void forget(const fs::path& folder) {
    for (auto it = dirs_.begin(); it != dirs_.end();) {
      if (rebase(it->second, folder, folder)) {
        (void)::inotify_rm_watch(fd_, it->first);
        it = dirs_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void handle(const inotify_event& event, const std::string& name) {
    if (event.mask & IN_Q_OVERFLOW) {
      // Notifications were lost, so any file (and any folder made meanwhile, still unwatched) may have
      // changed: each root is reported as changed, which re-checks the whole tree, and the trees are
      // scanned again for folders to watch.
      pending_.changes.push_back(FolderChange{FolderChange::Kind::other, {}});
      for (const fs::path& root : roots_) {
        pending_.changes.push_back(FolderChange{FolderChange::Kind::other, {root}});
        add_children(root, false);
      }
      return;
    }
    auto dir = dirs_.find(event.wd);
    if (dir == dirs_.end()) return;
    if (event.mask & IN_IGNORED) {
      dirs_.erase(dir);
      return;
    }
    const fs::path path = name.empty() ? dir->second : dir->second / name;
    FolderChange::Kind kind = FolderChange::Kind::other;
    if (event.mask & IN_CREATE) {
      kind = FolderChange::Kind::create;
    } else if (event.mask & (IN_MOVED_FROM | IN_MOVED_TO)) {
      kind = FolderChange::Kind::rename;
    } else if (event.mask & (IN_DELETE | IN_DELETE_SELF)) {
      kind = FolderChange::Kind::remove;
    } else if (event.mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) {
      kind = FolderChange::Kind::modify;
    }
    pending_.changes.push_back(FolderChange{kind, {path}});
    // A folder moved away keeps its watches (they follow the folder, not its name), and its files would
    // go on being reported under names that are gone; if it was moved within the tree, its new name
    // arrives as IN_MOVED_TO and is watched and scanned afresh.
    if ((event.mask & IN_ISDIR) && (event.mask & IN_MOVED_FROM)) forget(path);
    if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO))) add_folder(path, true);
  }

  const int fd_;
  const int wake_fd_;
  std::unordered_map<int, fs::path> dirs_;  // watch descriptor -> folder
  std::vector<fs::path> roots_;             // the trees asked for
  FolderChanges pending_;                   // found by scans of new folders, handed out by the next wait
};

}  // namespace

Result<std::unique_ptr<FolderWatch>> LinuxFolderWatchFactory::create() {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return fail(AppError::other(errno_text(errno)));
  const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    const int code = errno;
    ::close(fd);
    return fail(AppError::other(errno_text(code)));
  }
  return std::unique_ptr<FolderWatch>(std::make_unique<LinuxFolderWatch>(fd, wake));
}

}  // namespace tovik
