// The log filter: which lines pass under a directive list, when the defaults apply, and colour.
#include "app/logging.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Feeds directive lists to the log filter and checks which pairs of level and target get through.
// The tests go from the parser alone, with accepted and then refused lists, to build_log_filter,
// which takes the variable's raw value and falls back to the defaults, and end with the separate
// colour decision. A Probe is one question to a parsed filter together with the expected answer.
struct Probe {
  LogLevel level;
  std::string_view target;
  bool want;
};

TEST(LoggingTest, DirectivesDecideByTheMostSpecificTarget) {
  struct Case {
    std::string_view filter;
    std::vector<Probe> probes;
  };
  // Targets match by whole :: segments, so tovik=info covers tovik::a::b but not tovik_lib. In the
  // third list tovik_lib::settingsx falls under tovik_lib=error, not the settings directive, and
  // its warn line is dropped; the longer target wins although it is written first. Of two bare
  // levels the later one counts, as in "info,off". A target without a level lets even trace
  // through, and an empty list blocks even errors.
  const Case cases[] = {
      {kDefaultLogDirectives,
       {{LogLevel::info, "tovik_lib", true},
        {LogLevel::info, "tovik_lib::settings", true},
        {LogLevel::debug, "tovik_lib::telemetry", false},
        {LogLevel::info, "tovik", true},
        {LogLevel::info, "tovik::x", true},
        {LogLevel::info, "hyper", false},
        {LogLevel::warn, "hyper", true},
        {LogLevel::error, "hyper::client", true}}},
      {"tovik_lib=debug",
       {{LogLevel::debug, "tovik_lib::telemetry", true},
        {LogLevel::trace, "tovik_lib", false},
        {LogLevel::error, "other", false}}},
      {"warn,tovik_lib::settings=trace,tovik_lib=error",
       {{LogLevel::trace, "tovik_lib::settings", true},
        {LogLevel::trace, "tovik_lib::settings::file", true},
        {LogLevel::warn, "tovik_lib::settingsx", false},
        {LogLevel::warn, "tovik_lib::telemetry", false},
        {LogLevel::error, "tovik_lib", true},
        {LogLevel::warn, "zzz", true}}},
      {"tovik=info", {{LogLevel::info, "tovik_lib", false}, {LogLevel::info, "tovik::a::b", true}}},
      {"info,off", {{LogLevel::error, "any", false}}},
      {"tovik_lib=off,debug", {{LogLevel::error, "tovik_lib::x", false}, {LogLevel::debug, "x", true}}},
      {"tovik_lib", {{LogLevel::trace, "tovik_lib::x", true}, {LogLevel::error, "other", false}}},
      {",,TOVIK_LIB=Warn,,", {{LogLevel::warn, "TOVIK_LIB", true}, {LogLevel::info, "TOVIK_LIB", false}}},
      {" tovik_lib = debug ", {{LogLevel::debug, "tovik_lib", true}}},
      {"", {{LogLevel::error, "tovik_lib", false}, {LogLevel::error, "x", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    auto filter = DirectiveFilter::parse(c.filter);
    ASSERT_TRUE(filter.has_value());
    for (const Probe& p : c.probes) {
      SCOPED_TRACE(std::string(p.target) + " at " + std::to_string(static_cast<int>(p.level)));
      EXPECT_EQ(filter->enabled(p.level, p.target), p.want);
    }
  }
}

TEST(LoggingTest, OneBadDirectiveRefusesTheWholeList) {
  // Each entry breaks one rule: an unknown level, an empty target, a second equals sign, an empty
  // segment at either end of a target, a space inside it, a bracket, or a single colon. The last
  // one shows that a valid directive does not rescue a bad neighbour.
  const std::string_view bad[] = {"tovik=loud",       "=info",        "a=b=c",
                                  "tovik_lib::=info", "::x=info",     "tov ik=info",
                                  "[span]=info",      "tovik:x=info", "info,tovik=verbose"};
  for (std::string_view text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(DirectiveFilter::parse(text).has_value());
  }
}

TEST(LoggingTest, TheVariableFallsBackToTheDefaults) {
  struct Case {
    const char* value;
    // The count tells a fallback from an accepted value: the defaults hold three directives. For
    // "off" it is the only evidence, since an info line of "other" is blocked under the defaults
    // too.
    std::size_t directives;
    bool other_info;  // does an info line of target "other" pass?
  };
  const Case cases[] = {
      {nullptr, 3, false},       // unset: the defaults
      {"tovik=loud", 3, false},  // one bad directive: the defaults
      {"\xff=info", 3, false},   // not UTF-8: the defaults
      {"", 3, false},            // empty: as if unset, the defaults
      {" , ,", 3, false},        // no directive at all: the defaults
      {"off", 1, false},         // silence asked for by name
      {"info", 1, true},         // the variable alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    const DirectiveFilter filter = build_log_filter(c.value);
    EXPECT_EQ(filter.directives().size(), c.directives);
    EXPECT_EQ(filter.enabled(LogLevel::info, "other"), c.other_info);
  }
}

TEST(LoggingTest, ColourOnlyOnATerminalAndNeverWithNoColor) {
  struct Case {
    const char* value;
    bool terminal;
    bool colour;
  };
  // Only an unset or empty value permits colour; any other text forbids it, even "no". Without a
  // terminal the result is false whatever the value is.
  for (const Case& c :
       {Case{nullptr, true, true}, Case{"", true, true}, Case{"1", true, false}, Case{"no", true, false},
        Case{nullptr, false, false}, Case{"", false, false}, Case{"1", false, false}}) {
    SCOPED_TRACE(std::string(c.value ? c.value : "(unset)") + (c.terminal ? " on a terminal" : " to a pipe"));
    EXPECT_EQ(colour_enabled(c.value, c.terminal), c.colour);
  }
}

}  // namespace
}  // namespace tovik
