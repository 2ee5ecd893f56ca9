// The batch filter of a folder watcher: which changed paths are worth telling the front end about.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/folder_watch.hpp"

namespace tovik {

// The distinct paths of `changes`, each relative to the first root (in order) it lies under, sorted
// byte-wise. Dropped: paths under no root, paths with a component exactly ".tovik", and paths whose
// extension is not a supported document type (a name without an extension, such as a folder, stays).
std::vector<std::string> changed_paths(const std::vector<std::filesystem::path>& roots,
                                       const std::vector<FolderChange>& changes);

}  // namespace tovik
