// collect_files and fingerprint_file, and the folder walk with its ignore-file stack.
#include "indexer/walker.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include "core/blake3.hpp"
#include "core/fs.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "indexer/file_extension.hpp"
#include "indexer/ignore_rules.hpp"

// Paths are shown with path_to_utf8: Linux paths carry no verbatim prefix, so it gives the same text as the
// workspace module's display form without linking that module (only its WorkspaceSource record is used).
namespace tovik {
namespace {

constexpr std::string_view kTarget = "tovik_lib::indexer::walker";
constexpr std::size_t kReadBlock = 65536;

std::error_code errno_code() {
  return {errno, std::generic_category()};
}

bool is_regular_file_following_links(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool is_directory_following_links(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// The ignore files of one folder on the way down from the source folder.
struct Level {
  std::string relative;  // the folder relative to the source folder, "" for the source folder itself
  std::optional<IgnoreFile> ignore;
  std::optional<IgnoreFile> gitignore;
  std::optional<IgnoreFile> exclude;
  bool has_git = false;
};

std::string relative_to(const std::string& entry, const std::string& folder) {
  return folder.empty() ? entry : entry.substr(folder.size() + 1);
}

class FolderWalk {
 public:
  FolderWalk(const std::filesystem::path& root, const WalkOptions& options,
             const std::function<void(const std::filesystem::path&)>& visit)
      : visit_(visit) {
    // A repository around the source folder switches git's rules on, but its own ignore files are
    // not applied.
    for (std::filesystem::path up = root.parent_path(); !up.empty(); up = up.parent_path()) {
      std::error_code ec;
      if (std::filesystem::exists(symlink_status(up / ".git", ec))) {
        repo_above_ = true;
        break;
      }
      if (up == up.parent_path()) break;
    }
    std::optional<std::filesystem::path> global = options.global_excludes;
    if (!global && options.use_global_excludes_default) global = global_git_excludes_path();
    if (global) global_ = IgnoreFile::load(*global);
  }

  void walk(const std::filesystem::path& dir, const std::string& relative) {
    levels_.push_back(read_level(dir, relative));
    if (levels_.back().has_git) ++git_levels_;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    // An unreadable folder, or an entry that cannot be read, is dropped without a word.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      const std::filesystem::path& path = it->path();
      const std::string name = path.filename().string();
      if (name.starts_with('.')) continue;  // hidden
      if (!skip_data_dir_filter(path)) continue;
      std::error_code type_ec;
      const bool is_dir = it->symlink_status(type_ec).type() == std::filesystem::file_type::directory;
      if (type_ec) continue;
      const std::string entry = relative.empty() ? name : relative + "/" + name;
      if (is_ignored(entry, is_dir)) continue;
      if (is_dir) {
        walk(path, entry);
      } else {
        visit_(path);
      }
    }
    if (levels_.back().has_git) --git_levels_;
    levels_.pop_back();
  }

 private:
  Level read_level(const std::filesystem::path& dir, const std::string& relative) const {
    Level level;
    level.relative = relative;
    level.ignore = IgnoreFile::load(dir / ".ignore");
    level.gitignore = IgnoreFile::load(dir / ".gitignore");
    std::error_code ec;
    const auto git = std::filesystem::symlink_status(dir / ".git", ec);
    level.has_git = !ec && std::filesystem::exists(git);
    if (level.has_git) level.exclude = IgnoreFile::load(dir / ".git" / "info" / "exclude");
    return level;
  }

  // Deepest folder first within each kind; .ignore beats .gitignore beats info/exclude beats the global
  // file. Git's files only count inside a repository, and not above the repository's own root.
  bool is_ignored(const std::string& entry, bool is_dir) const {
    const bool in_repo = repo_above_ || git_levels_ > 0;
    std::optional<bool> by_ignore, by_gitignore, by_exclude;
    bool saw_git = false;
    std::string repo_relative = entry;
    for (auto level = levels_.rbegin(); level != levels_.rend(); ++level) {
      const std::string rel = relative_to(entry, level->relative);
      if (!by_ignore && level->ignore) by_ignore = level->ignore->match(rel, is_dir);
      if (in_repo && !saw_git) {
        if (!by_gitignore && level->gitignore) by_gitignore = level->gitignore->match(rel, is_dir);
        if (!by_exclude && level->exclude) by_exclude = level->exclude->match(rel, is_dir);
        if (level->has_git) repo_relative = rel;
      }
      saw_git = saw_git || level->has_git;
    }
    std::optional<bool> decided = by_ignore;
    if (!decided) decided = by_gitignore;
    if (!decided) decided = by_exclude;
    if (!decided && in_repo && global_) decided = global_->match(repo_relative, is_dir);
    return decided.value_or(false);
  }

  const std::function<void(const std::filesystem::path&)>& visit_;
  std::vector<Level> levels_;
  std::size_t git_levels_ = 0;
  bool repo_above_ = false;
  std::optional<IgnoreFile> global_;
};

// Whether `path` lies under `folder`, comparing whole components.
std::optional<std::filesystem::path> relative_under(const std::filesystem::path& path,
                                                    const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator on the folder
    if (p == path.end() || *p != *f) return std::nullopt;
  }
  std::filesystem::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  if (rest.empty()) return std::nullopt;
  return rest;
}

void collect_picked(const std::vector<std::string>& paths, std::set<std::string>& seen,
                    std::vector<FileCandidate>& out) {
  for (const std::string& text : paths) {
    const std::filesystem::path path(text);
    if (!is_regular_file_following_links(path)) {
      log_warn(kTarget, "picked file is missing — skipping", {{"file", text}});
      continue;
    }
    const auto extension = lower_extension(path);
    if (!extension || extension->empty()) {
      log_warn(kTarget, "picked file has no extension — skipping", {{"file", text}});
      continue;
    }
    if (!is_supported_extension(*extension)) {
      log_warn(kTarget, "picked file has unsupported extension — skipping",
               {{"file", text}, {"ext", *extension}});
      continue;
    }
    auto candidate = fingerprint_file(path, *extension, std::nullopt);
    if (!candidate) {
      log_warn(kTarget, "skipping file", {{"file", text}, {"error", app_error_fmt(candidate.error())}});
      continue;
    }
    if (seen.insert(candidate->path).second) out.push_back(std::move(*candidate));
  }
}

}  // namespace

bool skip_data_dir_filter(const std::filesystem::path& entry) {
  const std::string name = entry.filename().string();
  if (!is_valid_utf8(name)) return true;
  return name != ".tovik";
}

void walk_folder(const std::filesystem::path& root, const WalkOptions& options,
                 const std::function<void(const std::filesystem::path&)>& visit) {
  FolderWalk walk(root, options, visit);
  walk.walk(root, "");
}

Result<FileCandidate> fingerprint_file(const std::filesystem::path& path, const std::string& lower_extension,
                                       const std::optional<std::filesystem::path>& folder) {
  struct ::stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(io_error("read metadata of", path, errno_code()));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(io_error("open", path, errno_code()));
  Blake3Hasher hasher;
  std::vector<char> buffer(kReadBlock);
  while (true) {
    const ::ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      const std::error_code ec = errno_code();
      ::close(fd);
      return fail(io_error("read", path, ec));
    }
    if (got == 0) break;
    hasher.update(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);

  FileCandidate candidate;
  candidate.path = path_to_utf8(path);
  std::optional<std::filesystem::path> relative;
  if (folder) relative = relative_under(path, *folder);
  if (relative) {
    candidate.display_path = path_to_utf8(*relative);
  } else if (path.has_filename()) {
    candidate.display_path = to_valid_utf8(path.filename().string());
  } else {
    candidate.display_path = candidate.path;
  }
  candidate.extension = lower_extension;
  candidate.hash = hasher.finalize_hex();
  candidate.size = static_cast<std::uint64_t>(info.st_size);
  candidate.mtime = info.st_mtim.tv_sec > 0 ? static_cast<std::int64_t>(info.st_mtim.tv_sec) : 0;
  return candidate;
}

Result<std::vector<FileCandidate>> collect_files(const std::vector<WorkspaceSource>& sources) {
  std::vector<FileCandidate> out;
  std::set<std::string> seen;
  for (const WorkspaceSource& source : sources) {
    if (source.kind == SourceKind::files) {
      collect_picked(source.paths, seen, out);
      continue;
    }
    const std::filesystem::path folder(source.path);
    if (!is_directory_following_links(folder)) {
      log_warn(kTarget, "workspace source folder is missing — skipping", {{"path", source.path}});
      continue;
    }
    // Tested again right before the walk: a folder that vanished in between fails the whole collection.
    if (!is_directory_following_links(folder)) {
      return fail(AppError::invalid_path(source.path + " is not a directory"));
    }
    std::vector<FileCandidate> found;
    walk_folder(folder, WalkOptions{}, [&](const std::filesystem::path& path) {
      if (!is_regular_file_following_links(path)) return;
      const auto extension = lower_extension(path);
      if (!extension || !is_supported_extension(*extension)) return;
      auto candidate = fingerprint_file(path, *extension, folder);
      if (!candidate) {
        log_warn(kTarget, "skipping file",
                 {{"file", path_to_utf8(path)}, {"error", app_error_fmt(candidate.error())}});
        return;
      }
      found.push_back(std::move(*candidate));
    });
    for (FileCandidate& candidate : found) {
      if (seen.insert(candidate.path).second) out.push_back(std::move(candidate));
    }
  }
  return out;
}

}  // namespace tovik
