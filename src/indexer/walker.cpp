// collect_files and fingerprint_file, and the folder walk with its ignore-file stack.
#include "indexer/walker.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include "core/blake3.hpp"
#include "core/fs.hpp"
#include "core/log.hpp"
#include "core/path_key.hpp"
#include "core/text.hpp"
#include "indexer/document_file.hpp"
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

bool is_directory_following_links(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// The kernel's virtual file systems by where they are mounted: a link into them is never followed.
bool under_system_tree(const std::filesystem::path& resolved) {
  auto it = resolved.begin();
  if (it == resolved.end() || *it != "/") return false;
  if (++it == resolved.end()) return false;
  return *it == "proc" || *it == "sys" || *it == "dev";
}

// `file` lies strictly inside `folder` (whole components), or is `folder` itself when `or_equal`.
bool lies_in(const std::filesystem::path& folder, const std::filesystem::path& file, bool or_equal) {
  auto f = folder.begin();
  auto p = file.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == file.end() || *f != *p) return false;
  }
  return or_equal || p != file.end();
}

// Where a workspace's files may live, with links resolved: its folder sources and the picked files that
// are not links themselves. A link is read only when its target lies there.
struct SourceRoots {
  std::vector<std::filesystem::path> folders;
  std::vector<std::filesystem::path> files;

  bool contains(const std::filesystem::path& resolved) const {
    for (const auto& folder : folders) {
      if (lies_in(folder, resolved, false)) return true;
    }
    return std::find(files.begin(), files.end(), resolved) != files.end();
  }
};

std::optional<std::filesystem::path> canonical_or_none(const std::filesystem::path& path) {
  std::error_code ec;
  auto resolved = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved;
}

SourceRoots source_roots(const std::vector<WorkspaceSource>& sources) {
  SourceRoots roots;
  for (const WorkspaceSource& source : sources) {
    if (source.kind == SourceKind::folder) {
      if (auto folder = canonical_or_none(source.path)) roots.folders.push_back(std::move(*folder));
      continue;
    }
    for (const std::string& text : source.paths) {
      std::error_code ec;
      if (std::filesystem::is_symlink(std::filesystem::symlink_status(text, ec))) continue;
      if (auto file = canonical_or_none(text)) roots.files.push_back(std::move(*file));
    }
  }
  return roots;
}

// What a found path is, following a link to its end: the file to read, or why it is not read. A broken
// link gives nothing (it names no file).
struct Resolved {
  std::filesystem::path read_path;
  std::optional<AppError> refusal;
};

std::optional<Resolved> resolve_entry(const std::filesystem::path& path, const std::string& shown,
                                      const SourceRoots& roots) {
  std::error_code ec;
  const auto own = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(own)) return std::nullopt;
  Resolved out{path, std::nullopt};
  if (std::filesystem::is_symlink(own)) {
    auto target = canonical_or_none(path);
    if (!target) return std::nullopt;
    out.read_path = std::move(*target);
  }
  const auto status = std::filesystem::status(out.read_path, ec);
  if (ec) return std::nullopt;
  if (std::filesystem::is_directory(status)) return std::nullopt;
  if (out.read_path != path && (under_system_tree(out.read_path) || !roots.contains(out.read_path))) {
    out.refusal = AppError::invalid_path(shown + " points outside the workspace");
    return out;
  }
  if (!std::filesystem::is_regular_file(status)) {
    out.refusal = AppError::invalid_path(shown + " is not a regular file");
  }
  return out;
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
      : visit_(visit), on_unreadable_(options.on_unreadable) {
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
    // An unreadable folder is reported (its indexed files must not look deleted); a broken entry is
    // dropped without a word.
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
    if (ec && on_unreadable_) on_unreadable_(dir, ec);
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
  std::function<void(const std::filesystem::path&, const std::error_code&)> on_unreadable_;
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

// The key of a file's rows (lossless: two names that differ only in bytes that are not UTF-8 stay two
// files) and the name it is shown with (U+FFFD where it cannot be decoded).
std::string file_key(const std::filesystem::path& path) {
  return path_key(path);
}

std::string shown_name(const std::filesystem::path& path,
                       const std::optional<std::filesystem::path>& folder) {
  std::optional<std::filesystem::path> relative;
  if (folder) relative = relative_under(path, *folder);
  if (relative) return path_to_utf8(*relative);
  if (path.has_filename()) return to_valid_utf8(path.filename().string());
  return path_to_utf8(path);
}

Result<FileCandidate> fingerprint_at(const std::filesystem::path& path,
                                     const std::filesystem::path& read_path,
                                     const std::string& lower_extension,
                                     const std::optional<std::filesystem::path>& folder,
                                     const SourceRoots* roots) {
  auto opened = DocumentFile::open(read_path, {});
  if (!opened) return fail(std::move(opened).error());
  // A folder on the way swapped for a link while the walk ran would put the file somewhere else.
  if (roots) {
    const auto where = opened->location();
    if (where && (under_system_tree(*where) || !roots->contains(*where))) {
      return fail(AppError::invalid_path(path_to_utf8(path) + " points outside the workspace"));
    }
  }
  const int fd = opened->fd();
  Blake3Hasher hasher;
  std::vector<char> buffer(kReadBlock);
  while (true) {
    const ::ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(io_error("read", path, errno_code()));
    }
    if (got == 0) break;
    hasher.update(buffer.data(), static_cast<std::size_t>(got));
  }

  FileCandidate candidate;
  candidate.path = file_key(path);
  candidate.display_path = shown_name(path, folder);
  candidate.extension = lower_extension;
  candidate.hash = hasher.finalize_hex();
  candidate.size = opened->identity().size;
  candidate.mtime = opened->mtime_seconds();
  candidate.read_path = read_path;
  candidate.device = opened->identity().device;
  candidate.inode = opened->identity().inode;
  return candidate;
}

// Collects the scan of the sources: the entries in order, each key once, and the places not looked at.
class Scanner {
 public:
  explicit Scanner(const std::vector<WorkspaceSource>& sources) : roots_(source_roots(sources)) {}

  void picked(const std::vector<std::string>& paths) {
    for (const std::string& text : paths) {
      const std::filesystem::path path(text);
      std::error_code ec;
      const auto own = std::filesystem::symlink_status(path, ec);
      if (ec || !std::filesystem::exists(own) || std::filesystem::is_directory(path, ec)) {
        log_warn(kTarget, "picked file is missing — skipping", {{"file", text}});
        // A picked file whose folder is gone as well sits on a disk that is not there: keep its rows.
        if (!is_directory_following_links(path.parent_path())) {
          unavailable_.push_back(UnavailablePlace{
              file_key(path), text, AppError::invalid_path(text + " cannot be reached; its index is kept")});
        }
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
      add(path, *extension, std::nullopt, out_);
    }
  }

  Status folder(const WorkspaceSource& source) {
    const std::filesystem::path folder(source.path);
    if (!is_directory_following_links(folder)) {
      log_warn(kTarget, "workspace source folder is missing — skipping", {{"path", source.path}});
      unavailable_.push_back(UnavailablePlace{
          file_key(folder), source.path,
          AppError::invalid_path(source.path + " is missing or unreadable; its index is kept")});
      return {};
    }
    // Tested again right before the walk: a folder that vanished in between fails the whole collection.
    if (!is_directory_following_links(folder)) {
      return fail(AppError::invalid_path(source.path + " is not a directory"));
    }
    const auto resolved = canonical_or_none(folder);
    if (resolved && under_system_tree(*resolved)) {
      unavailable_.push_back(UnavailablePlace{file_key(folder), source.path,
                                              AppError::invalid_path(source.path + " is a system folder")});
      return {};
    }
    std::vector<ScannedFile> found;
    WalkOptions options;
    options.on_unreadable = [&](const std::filesystem::path& dir, const std::error_code& ec) {
      log_warn(kTarget, "folder cannot be read", {{"path", path_to_utf8(dir)}, {"error", ec.message()}});
      const std::string shown = dir == folder ? source.path : shown_name(dir, folder);
      unavailable_.push_back(UnavailablePlace{
          file_key(dir), shown, AppError::io("read folder " + path_to_utf8(dir) + ": " + ec.message())});
    };
    walk_folder(folder, options, [&](const std::filesystem::path& path) {
      const auto extension = lower_extension(path);
      if (!extension || !is_supported_extension(*extension)) return;
      add(path, *extension, folder, found);
    });
    for (ScannedFile& entry : found) {
      if (seen_.insert(entry.file.path).second) out_.push_back(std::move(entry));
    }
    return {};
  }

  SourceScan finish() { return SourceScan{std::move(out_), std::move(unavailable_)}; }

 private:
  void add(const std::filesystem::path& path, const std::string& extension,
           const std::optional<std::filesystem::path>& folder, std::vector<ScannedFile>& into) {
    const std::string shown = shown_name(path, folder);
    auto resolved = resolve_entry(path, shown, roots_);
    if (!resolved) {
      if (!folder) log_warn(kTarget, "picked file is missing — skipping", {{"file", path_to_utf8(path)}});
      return;
    }
    ScannedFile entry;
    if (!resolved->refusal) {
      auto candidate = fingerprint_at(path, resolved->read_path, extension, folder, &roots_);
      if (candidate) {
        entry.file = std::move(*candidate);
      } else {
        log_warn(kTarget, "skipping file",
                 {{"file", path_to_utf8(path)}, {"error", app_error_fmt(candidate.error())}});
        resolved->refusal = std::move(candidate).error();
      }
    }
    if (resolved->refusal) {
      entry.file.path = file_key(path);
      entry.file.display_path = shown;
      entry.file.extension = extension;
      entry.refusal = std::move(resolved->refusal);
    }
    // Picked files are de-duplicated as they come; a folder's files once its walk has ended.
    if (folder) {
      into.push_back(std::move(entry));
    } else if (seen_.insert(entry.file.path).second) {
      into.push_back(std::move(entry));
    }
  }

  SourceRoots roots_;
  std::set<std::string> seen_;
  std::vector<ScannedFile> out_;
  std::vector<UnavailablePlace> unavailable_;
};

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
  return fingerprint_at(path, path, lower_extension, folder, nullptr);
}

Result<SourceScan> scan_sources(const std::vector<WorkspaceSource>& sources) {
  Scanner scanner(sources);
  for (const WorkspaceSource& source : sources) {
    if (source.kind == SourceKind::files) {
      scanner.picked(source.paths);
    } else if (auto walked = scanner.folder(source); !walked) {
      return fail(std::move(walked).error());
    }
  }
  return scanner.finish();
}

Result<std::vector<FileCandidate>> collect_files(const std::vector<WorkspaceSource>& sources) {
  auto scan = scan_sources(sources);
  if (!scan) return fail(std::move(scan).error());
  std::vector<FileCandidate> out;
  for (ScannedFile& entry : scan->files) {
    if (!entry.refusal) out.push_back(std::move(entry.file));
  }
  return out;
}

}  // namespace tovik
