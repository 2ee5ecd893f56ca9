// LinuxFolderWatchFactory: folder watches on inotify, one inotify watch per folder of each tree.
#pragma once

#include "platform/folder_watch.hpp"

namespace tovik {

// Thread-safe; each watch it makes has its own inotify instance.
class LinuxFolderWatchFactory final : public FolderWatchFactory {
 public:
  Result<std::unique_ptr<FolderWatch>> create() override;
};

}  // namespace tovik
