// Git's ignore-file format and matching rules, written for the source walker.
#include "indexer/ignore_rules.hpp"

#include <cstdlib>

#include "core/fs.hpp"
#include "core/text.hpp"

namespace tovik {
namespace {

// Matches one bracket expression at p[i] ('[' already seen at i) against byte c; sets `next` past ']'.
// Nothing when the bracket never closes (then '[' is an ordinary character).
std::optional<bool> match_class(std::string_view p, std::size_t i, char c, std::size_t& next) {
  std::size_t j = i + 1;
  bool negate = false;
  if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
    negate = true;
    ++j;
  }
  bool matched = false;
  bool first = true;
  // A ']' in first place is a member, not the end: "[]a]" matches ']' or 'a'.
  while (j < p.size() && (first || p[j] != ']')) {
    first = false;
    char lo = p[j];
    if (lo == '\\' && j + 1 < p.size()) lo = p[++j];
    ++j;
    char hi = lo;
    // A '-' just before the closing ']' makes no range, so "[a-]" matches 'a' or '-'; in "[a-c]"
    // hi becomes 'c' and j moves past both.
    if (j + 1 < p.size() && p[j] == '-' && p[j + 1] != ']') {
      hi = p[j + 1];
      if (hi == '\\' && j + 2 < p.size()) {
        hi = p[j + 2];
        ++j;
      }
      j += 2;
    }
    const auto uc = static_cast<unsigned char>(c);
    if (uc >= static_cast<unsigned char>(lo) && uc <= static_cast<unsigned char>(hi)) matched = true;
  }
  if (j >= p.size()) return std::nullopt;
  next = j + 1;
  return matched != negate;
}

// Matches p from pi against t from ti; the match must cover the text to its end. Plain characters
// advance both indexes in the loop, while a star calls the function again for each place where the
// rest of the pattern could start.
bool match_from(std::string_view p, std::size_t pi, std::string_view t, std::size_t ti) {
  while (pi < p.size()) {
    const char c = p[pi];
    if (c == '*') {
      const bool segment_start = pi == 0 || p[pi - 1] == '/';
      std::size_t stars = pi;
      while (stars < p.size() && p[stars] == '*') ++stars;
      // Only exactly two stars that fill a whole segment cross folders; "a**b" or "***" falls
      // through and acts as one star.
      const bool double_star = stars - pi == 2 && segment_start && (stars == p.size() || p[stars] == '/');
      if (double_star) {
        if (stars == p.size()) return true;  // trailing "/**": everything below
        const std::size_t rest = stars + 1;  // "**/": zero or more whole folders
        if (match_from(p, rest, t, ti)) return true;
        for (std::size_t k = ti; k < t.size(); ++k) {
          if (t[k] == '/' && match_from(p, rest, t, k + 1)) return true;
        }
        return false;
      }
      pi = stars;
      if (pi == p.size()) return t.find('/', ti) == std::string_view::npos;
      for (std::size_t k = ti; k <= t.size(); ++k) {
        if (match_from(p, pi, t, k)) return true;
        if (k < t.size() && t[k] == '/') break;
      }
      return false;
    }
    // Comes after the star case because a star can still match an empty rest: "foo*" matches
    // "foo".
    if (ti >= t.size()) return false;
    if (c == '?') {
      if (t[ti] == '/') return false;
      ++pi;
      ++ti;
      continue;
    }
    if (c == '[') {
      std::size_t next = 0;
      if (const auto hit = match_class(p, pi, t[ti], next)) {
        // A negated class such as "[!a]" would otherwise accept '/'.
        if (!*hit || t[ti] == '/') return false;
        pi = next;
        ++ti;
        continue;
      }
    }
    char literal = c;
    // The escaped character is compared as it is, so "\*" matches only a star; a backslash at the
    // very end stands for itself.
    if (c == '\\' && pi + 1 < p.size()) literal = p[++pi];
    if (t[ti] != literal) return false;
    ++pi;
    ++ti;
  }
  return ti == t.size();
}

// Trailing spaces go unless escaped with a backslash.
std::string_view trim_trailing_spaces(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') {
    std::size_t backslashes = 0;
    // In an odd run the last backslash escapes the space; in an even run they pair up and the
    // space goes. A kept backslash stays in the line for match_from to interpret.
    for (std::size_t k = end - 1; k > 0 && line[k - 1] == '\\'; --k) ++backslashes;
    if (backslashes % 2 == 1) break;
    --end;
  }
  return line.substr(0, end);
}

std::optional<std::string> read_config_excludes(const std::filesystem::path& config, const char* home) {
  auto text = read_file_text(config);
  if (!text) return std::nullopt;
  std::optional<std::string> found;
  bool in_core = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t eol = rest.find('\n');
    std::string_view line = trim_white_space(rest.substr(0, eol));
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // Only the text up to ']' counts, so [core "x"] is another section. Without a ']', npos + 1
      // wraps to 0, the compared text is empty and in_core turns false.
      in_core = ascii_lower(line.substr(0, line.find(']') + 1)) == "[core]";
      continue;
    }
    if (!in_core) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (ascii_lower(trim_white_space(line.substr(0, eq))) != "excludesfile") continue;
    std::string value(trim_white_space(line.substr(eq + 1)));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // substr(1) keeps the slash, so "~/x" becomes the home folder plus "/x"; without a home the
    // value stays as written.
    if (value.starts_with("~/") && home != nullptr) value = std::string(home) + value.substr(1);
    found = value;  // the last setting wins, as in git
  }
  return found;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  return match_from(pattern, 0, text, 0);
}

IgnoreFile IgnoreFile::parse(std::string_view content) {
  IgnoreFile file;
  while (!content.empty()) {
    const std::size_t eol = content.find('\n');
    std::string_view line = content.substr(0, eol);
    content = eol == std::string_view::npos ? std::string_view() : content.substr(eol + 1);
    // The CR goes first, or it would hide trailing spaces from the trim in files with CRLF line
    // ends.
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_trailing_spaces(line);
    if (line.empty() || line[0] == '#') continue;
    Pattern pattern;
    if (line[0] == '!') {
      pattern.negated = true;
      line.remove_prefix(1);
    }
    // Taken off before the anchored test, so "build/" can still match a folder of that name at any
    // depth.
    if (line.ends_with('/')) {
      pattern.dir_only = true;
      line.remove_suffix(1);
    }
    if (line.empty()) continue;
    // Tested while a leading slash is still there: "/build" is stored as the glob "build" but
    // stays anchored.
    pattern.anchored = line.find('/') != std::string_view::npos;
    if (line[0] == '/') line.remove_prefix(1);
    if (line.empty()) continue;
    pattern.glob = std::string(line);
    file.patterns_.push_back(std::move(pattern));
  }
  return file;
}

std::optional<IgnoreFile> IgnoreFile::load(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  return parse(*bytes);
}

std::optional<bool> IgnoreFile::match(std::string_view relative, bool is_dir) const {
  const std::size_t slash = relative.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  // Walking backwards makes the first hit the last matching line: after "*.log" and "!keep.log",
  // "keep.log" gives false and "a.log" gives true.
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    if (glob_match(it->glob, it->anchored ? relative : name)) return !it->negated;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> global_git_excludes_path() {
  const char* home = std::getenv("HOME");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::optional<std::filesystem::path> xdg_git;
  // An empty variable counts as unset, and the folder under HOME is used.
  if (xdg != nullptr && *xdg != '\0') {
    xdg_git = std::filesystem::path(xdg) / "git";
  } else if (home != nullptr) {
    xdg_git = std::filesystem::path(home) / ".config" / "git";
  }
  std::optional<std::string> configured;
  // Later files override earlier ones, as git reads them.
  if (xdg_git) {
    if (auto v = read_config_excludes(*xdg_git / "config", home)) configured = v;
  }
  if (home != nullptr) {
    if (auto v = read_config_excludes(std::filesystem::path(home) / ".gitconfig", home)) configured = v;
  }
  if (configured) return std::filesystem::path(*configured);
  if (xdg_git) return *xdg_git / "ignore";
  return std::nullopt;
}

}  // namespace tovik
