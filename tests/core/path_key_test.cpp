// path_key: every path has one key, keys of different paths differ, and each key leads back to its path.
#include "core/path_key.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/text.hpp"

namespace tovik {
namespace {

TEST(PathKeyTest, KeysAreLosslessDistinctAndShowReplacementCharacters) {
  struct Case {
    std::string bytes;
    std::string key;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"/docs/notes.md", "/docs/notes.md", "/docs/notes.md"},
      {"/docs/café.txt", "/docs/café.txt", "/docs/café.txt"},
      {"/docs/caf\xE9.txt", "/docs/caf\uFFFDE9.txt", "/docs/caf\uFFFD.txt"},
      {"/docs/caf\xE8.txt", "/docs/caf\uFFFDE8.txt", "/docs/caf\uFFFD.txt"},
      // A name that holds U+FFFD itself, and one that looks like an escape, stay apart from the above.
      {"/docs/caf\uFFFD.txt", "/docs/caf\uFFFD__.txt", "/docs/caf\uFFFD.txt"},
      {"/docs/caf\uFFFDE9.txt", "/docs/caf\uFFFD__E9.txt", "/docs/caf\uFFFDE9.txt"},
      {"/d\xFF\xFE/x\xC3.md", "/d\uFFFDFF\uFFFDFE/x\uFFFDC3.md", "/d\uFFFD\uFFFD/x\uFFFD.md"},
  };
  std::set<std::string> keys;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = path_key(std::filesystem::path(c.bytes));
    EXPECT_EQ(key, c.key);
    EXPECT_TRUE(is_valid_utf8(key));
    EXPECT_EQ(path_from_key(key).native(), c.bytes);
    EXPECT_EQ(path_key_display(key), c.shown);
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), cases.size());
  // Text no key can be is taken as it is.
  EXPECT_EQ(path_from_key("/docs/odd\uFFFDzz.md").native(), "/docs/odd\uFFFDzz.md");
}

}  // namespace
}  // namespace tovik
