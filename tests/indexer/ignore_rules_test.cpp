// Git's pattern rules: globbing with path semantics, anchoring, negation, folder-only patterns.
#include "indexer/ignore_rules.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Calls the matcher directly, without the handling of anchors, negation and folders that parsed
// files get.
TEST(IgnoreRulesTest, GlobFollowsGitPathSemantics) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    bool want;
  };
  // Patterns are C++ literals, so "\\*.md" is \*.md, where the star stands for itself. A "]" right
  // after the opening bracket belongs to the set, and a bracket that is never closed is an
  // ordinary character.
  const Case cases[] = {
      {"*.txt", "a.txt", true},
      {"*.txt", "dir/a.txt", false},  // '*' never crosses '/'
      {"a?c", "abc", true},
      {"a?c", "a/c", false},
      {"**/x.md", "x.md", true},
      {"**/x.md", "a/b/x.md", true},
      {"docs/**", "docs/a/b", true},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "a/xb", false},
      {"a**b", "axxb", true},  // not between slashes: an ordinary star
      {"a**b", "a/b", false},
      {"[abc].md", "b.md", true},
      {"[!abc].md", "b.md", false},
      {"[a-c]x", "cx", true},
      {"[a-c]x", "dx", false},
      {"[]]x", "]x", true},
      {"\\*.md", "*.md", true},
      {"\\*.md", "a.md", false},
      {"[unclosed", "[unclosed", true},
      {"Case.md", "case.md", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " vs " << c.text);
    EXPECT_EQ(glob_match(c.pattern, c.text), c.want);
  }
}

// The result has three values: true for ignored, false for re-included, and nullopt when no
// pattern in the file applies, which is different from false.
TEST(IgnoreRulesTest, LastMatchingPatternDecides) {
  // Order matters here: keep.log matches *.log and then !keep.log, and the later line wins, giving
  // false. The \r before the last pattern's newline must be dropped, or #hash.md would not match.
  const IgnoreFile file = IgnoreFile::parse(
      "# comment\n"
      "*.log\n"
      "!keep.log\n"
      "build/\n"
      "/rooted.txt\n"
      "sub/only.txt\n"
      "trailing.md   \n"
      "escaped\\ \n"
      "\\#hash.md\r\n"
      "\n");
  struct Case {
    std::string_view path;
    bool is_dir;
    std::optional<bool> want;
  };
  // A slash at the start or in the middle ties a pattern to the file's folder, but one at the end
  // does not: build/ still matches a/build, while sub/only.txt does not match x/sub/only.txt.
  const Case cases[] = {
      {"x.log", false, true},
      {"deep/x.log", false, true},  // no slash in the pattern: any level
      {"keep.log", false, false},   // re-included
      {"build", true, true},
      {"build", false, std::nullopt},  // folder-only pattern
      {"a/build", true, true},
      {"rooted.txt", false, true},
      {"a/rooted.txt", false, std::nullopt},  // anchored to the file's folder
      {"sub/only.txt", false, true},
      {"x/sub/only.txt", false, std::nullopt},
      {"trailing.md", false, true},  // trailing spaces dropped
      {"escaped ", false, true},     // an escaped space stays
      {"#hash.md", false, true},
      {"other.md", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(file.match(c.path, c.is_dir), c.want);
  }
}

}  // namespace
}  // namespace tovik
