// Filtering a debounced batch down to the relative paths of documents.
#include "watcher/changed_paths.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "core/fs.hpp"
#include "indexer/file_extension.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// `path` relative to `root` when it lies under it, comparing whole components.
std::optional<fs::path> relative_under(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return std::nullopt;
  }
  fs::path out;
  for (; p != path.end(); ++p) out /= *p;
  return out;
}

bool passes(const fs::path& relative) {
  for (const fs::path& part : relative) {
    if (part == ".tovik") return false;
  }
  const fs::path name = relative.filename();
  if (name.empty() || name == "." || name == "..") return true;
  // lower_extension gives nothing for "no extension" and for an extension that is not valid text; both stay.
  const std::optional<std::string> extension = lower_extension(name);
  return !extension || is_supported_extension(*extension);
}

}  // namespace

std::vector<std::string> changed_paths(const std::vector<fs::path>& roots,
                                       const std::vector<FolderChange>& changes) {
  std::set<std::string> out;  // std::string compares byte-wise
  for (const FolderChange& change : changes) {
    for (const fs::path& path : change.paths) {
      for (const fs::path& root : roots) {
        auto relative = relative_under(path, root);
        if (!relative) continue;
        // The watched folder itself (named when notifications were lost) is ".".
        if (relative->empty()) {
          out.insert(".");
        } else if (passes(*relative)) {
          out.insert(path_to_utf8(*relative));
        }
        break;
      }
    }
  }
  return {out.begin(), out.end()};
}

}  // namespace tovik
