// Parsing the log directives and installing them. A bad TOVIK_LOG is not an error: the defaults apply.
#include "app/logging.hpp"

#include <unistd.h>

#include <cstdlib>

#include "core/text.hpp"

namespace tovik {
namespace {

constexpr int kOff = static_cast<int>(LogLevel::error) + 1;

std::optional<int> parse_level(std::string_view text) {
  const std::string lower = ascii_lower(text);
  if (lower == "trace") return static_cast<int>(LogLevel::trace);
  if (lower == "debug") return static_cast<int>(LogLevel::debug);
  if (lower == "info") return static_cast<int>(LogLevel::info);
  if (lower == "warn") return static_cast<int>(LogLevel::warn);
  if (lower == "error") return static_cast<int>(LogLevel::error);
  if (lower == "off") return kOff;
  return std::nullopt;
}

// Module paths: letters, digits, '_', '-', '.' and the "::" separator.
bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  for (std::size_t i = 0; i < target.size(); ++i) {
    const char c = target[i];
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '.';
    if (word) continue;
    if (c == ':' && i + 1 < target.size() && target[i + 1] == ':') {
      ++i;
      continue;
    }
    return false;
  }
  return !target.starts_with("::") && !target.ends_with("::");
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<DirectiveFilter::Directive> parse_directive(std::string_view piece) {
  piece = trim_ascii(piece);
  const std::size_t eq = piece.find('=');
  if (eq == std::string_view::npos) {
    if (auto level = parse_level(piece)) return DirectiveFilter::Directive{"", *level};
    // A bare module path lets everything of that module through.
    if (valid_target(piece))
      return DirectiveFilter::Directive{std::string(piece), static_cast<int>(LogLevel::trace)};
    return std::nullopt;
  }
  const std::string_view target = trim_ascii(piece.substr(0, eq));
  const std::string_view level_text = trim_ascii(piece.substr(eq + 1));
  if (!valid_target(target)) return std::nullopt;
  auto level = parse_level(level_text);
  if (!level) return std::nullopt;
  return DirectiveFilter::Directive{std::string(target), *level};
}

// `target` is `prefix` or lies below it on a "::" boundary.
bool covers(std::string_view prefix, std::string_view target) {
  if (!target.starts_with(prefix)) return false;
  return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

}  // namespace

std::optional<DirectiveFilter> DirectiveFilter::parse(std::string_view text) {
  DirectiveFilter filter;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (!piece.empty()) {
      auto directive = parse_directive(piece);
      if (!directive) return std::nullopt;
      filter.directives_.push_back(std::move(*directive));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return filter;
}

DirectiveFilter DirectiveFilter::defaults() {
  DirectiveFilter filter;
  std::string_view text = kDefaultLogDirectives;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view piece = text.substr(0, comma);
    if (auto directive = parse_directive(piece)) filter.directives_.push_back(std::move(*directive));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  return filter;
}

bool DirectiveFilter::enabled(LogLevel level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const Directive& d : directives_) {
    if (!d.target.empty() && !covers(d.target, target)) continue;
    // The longest matching target wins; among equals, the later directive.
    if (!best || d.target.size() >= best->target.size()) best = &d;
  }
  return best && static_cast<int>(level) >= best->threshold;
}

DirectiveFilter build_log_filter(const char* value) {
  if (value && is_valid_utf8(value)) {
    // A value with no directive at all ("", or only commas and blanks) would let no line through, the
    // warning about a broken settings file included: it counts as unset. "off" silences on purpose.
    auto parsed = DirectiveFilter::parse(value);
    if (parsed && !parsed->directives().empty()) return std::move(*parsed);
  }
  return DirectiveFilter::defaults();
}

bool colour_enabled(const char* no_color, bool to_terminal) {
  return to_terminal && !(no_color && *no_color != '\0' && is_valid_utf8(no_color));
}

void install_logging() {
  // The filter must live for the whole process; it is built once and never freed.
  static const DirectiveFilter filter = build_log_filter(std::getenv("TOVIK_LOG"));
  // Lines are written to standard output (which the headless host points at standard error).
  const bool to_terminal = ::isatty(STDOUT_FILENO) == 1;
  install_log_config(LogConfig{&filter, colour_enabled(std::getenv("NO_COLOR"), to_terminal)});
}

}  // namespace tovik
