// Ignore files in git's pattern format (.ignore, .gitignore, info/exclude, the global excludes file):
// parsing, matching of one path against one file's patterns, and the git-style glob itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// Git's wildmatch with path semantics: '*', '?' and classes never match '/', "**" between slashes (or at
// either end) matches any number of folders. Case-sensitive, byte-wise.
bool glob_match(std::string_view pattern, std::string_view text);

// The patterns of one ignore file. Immutable after construction; share freely.
class IgnoreFile {
 public:
  IgnoreFile() = default;
  static IgnoreFile parse(std::string_view content);
  // Reads and parses `path`; nothing when the file is absent or unreadable.
  static std::optional<IgnoreFile> load(const std::filesystem::path& path);

  // `relative` is the entry's path relative to the folder holding the file, '/'-separated. The last
  // matching pattern decides: true for ignored, false for re-included ("!"); nothing when none matches.
  std::optional<bool> match(std::string_view relative, bool is_dir) const;
  bool empty() const { return patterns_.empty(); }

 private:
  struct Pattern {
    std::string glob;
    bool negated = false;
    bool dir_only = false;
    bool anchored = false;  // held a '/' before its end: matched against the whole relative path
  };
  std::vector<Pattern> patterns_;
};

// The user's global git excludes file: core.excludesFile from the git configuration files, else
// $XDG_CONFIG_HOME/git/ignore (or ~/.config/git/ignore). Nothing when no candidate can be named.
std::optional<std::filesystem::path> global_git_excludes_path();

}  // namespace tovik
