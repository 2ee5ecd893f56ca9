// The process-wide log filter: directives "target=level", a bare "target" or a bare "level", comma
// separated, from TOVIK_LOG, else the defaults; colour only on a terminal, and never when NO_COLOR holds
// a non-empty value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.hpp"

namespace tovik {

inline constexpr std::string_view kDefaultLogDirectives = "tovik=info,tovik_lib=info,warn";

// Lets a line through when its level reaches the threshold of the most specific directive whose target
// is the line's target or a "::"-separated ancestor of it; directives without a target apply to the
// rest. No matching directive: the line is dropped. Immutable after construction; share freely.
class DirectiveFilter final : public LogFilter {
 public:
  struct Directive {
    std::string target;  // empty: every target
    int threshold = 0;   // the lowest LogLevel let through; above error means off
  };

  // Nothing when a directive does not parse. Empty pieces are skipped; an empty text gives no directives.
  static std::optional<DirectiveFilter> parse(std::string_view text);
  // The default directives, with any that fail to parse skipped.
  static DirectiveFilter defaults();

  bool enabled(LogLevel level, std::string_view target) const override;
  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;
};

// The filter for a TOVIK_LOG value (nullptr: unset): the variable's directives when it is valid UTF-8,
// every directive parses and there is at least one, else the defaults.
DirectiveFilter build_log_filter(const char* value);
// Colour codes are written only when the lines go to a terminal (a file or a pipe would keep the escape
// codes as text), and never when NO_COLOR is set to a non-empty valid UTF-8 value.
bool colour_enabled(const char* no_color, bool to_terminal);

// Reads TOVIK_LOG and NO_COLOR and installs the filter and format for the whole process. Call once,
// before anything else logs.
void install_logging();

}  // namespace tovik
