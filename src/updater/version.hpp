// Version numbers of the program and of its updates, read and ordered the usual dotted way
// ("1.2.3", an optional leading "v", an optional "-pre.release" part and an ignored "+build" part).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// A value type.
struct Version {
  std::vector<std::uint64_t> numbers;   // one to three numbers; missing ones count as zero
  std::vector<std::string> prerelease;  // dot-separated identifiers after "-"; empty for a release
};

// Nothing when the text is not a version (empty, a non-digit, more than three numbers, an empty part).
std::optional<Version> parse_version(std::string_view text);
// Release order: numbers first; a pre-release comes before its release; pre-release identifiers compare
// numerically when both are numbers, else as text, and numbers come before text.
std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace tovik
