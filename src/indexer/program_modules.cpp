// The search for the program's own modules.
#include "indexer/program_modules.hpp"

#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "core/fs.hpp"
#include "core/program_folders.hpp"

namespace tovik {
namespace {

// Compares whole components, so /b/tree2/app is not inside /b/tree although the text starts alike.
// The path is inside when the folder's components run out first; a folder written /b/tree/ ends in
// an empty component, which the second test accepts as the end. A path equal to the folder counts
// as inside.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end() || (std::next(folder_end) == folder.end() && folder_end->empty());
}

}  // namespace

std::vector<std::filesystem::path> program_module_folders() {
  std::vector<std::filesystem::path> folders;
  if (auto beside = folder_beside_program(kModulesFolderName); !beside.empty()) folders.push_back(beside);
#if defined(TOVIK_BUILD_TREE_DIR) && defined(TOVIK_BUILD_MODULES_DIR)
  // The running program's path has its links resolved, so the tree's path is compared in the same form.
  const auto self = running_program();
  std::error_code ec;
  const std::filesystem::path tree = std::filesystem::weakly_canonical(TOVIK_BUILD_TREE_DIR, ec);
  const std::filesystem::path tree_modules(TOVIK_BUILD_MODULES_DIR);
  // If the tree cannot be resolved, its modules folder is left out. The search of the list keeps a
  // folder already found beside the program from being tried and reported twice.
  if (self && !ec && is_inside(*self, tree) &&
      std::find(folders.begin(), folders.end(), tree_modules) == folders.end()) {
    folders.push_back(tree_modules);
  }
#endif
  return folders;
}

std::expected<std::filesystem::path, std::string> find_program_module(
    std::string_view file_name, const std::vector<std::filesystem::path>& folders) {
  std::string searched;
  for (const std::filesystem::path& folder : folders) {
    if (!searched.empty()) searched += ", ";
    const std::filesystem::path candidate = folder / file_name;
    std::error_code ec;
    // With the error code passed, a folder that cannot be examined counts as not having the file
    // instead of throwing.
    if (!std::filesystem::is_regular_file(candidate, ec)) {
      searched += path_to_utf8(folder) + " (not there)";
      continue;
    }
    if (::access(candidate.c_str(), X_OK) != 0) {
      searched += path_to_utf8(folder) + " (not executable)";
      continue;
    }
    return candidate;
  }
  // Reached only when every folder was passed over; with no folders the list in the brackets is
  // empty.
  return std::unexpected("no " + std::string(file_name) + " (searched: " + searched + ")");
}

}  // namespace tovik
