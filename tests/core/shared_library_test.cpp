// SharedLibrary: opening by soname, binding by name, and the error texts that name the library.
#include "core/shared_library.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace tovik {
namespace {

// The three sonames fail in different ways: a bare name the loader has to search for, a path that
// does not exist, and a file that exists but is no ELF object.
TEST(SharedLibraryTest, ALibraryThatCannotBeLoadedIsNamedWithTheLoadersReason) {
  struct Case {
    const char* soname;
    const char* reason;  // part of the loader's own text
  };
  const Case cases[] = {
      {"libtovik-no-such-library.so.7", "No such file or directory"},
      {"/nonexistent/folder/libtovik.so.1", "No such file or directory"},
      {"/etc/passwd", "invalid ELF header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.soname);
    auto library = SharedLibrary::open("the test library", c.soname);
    ASSERT_FALSE(library.has_value());
    // The prefix is checked in full and the reason separately, because the loader's own text
    // between them may vary. The size check shows that something follows the prefix.
    const std::string want = std::string("the test library (") + c.soname + ") could not be loaded: ";
    EXPECT_TRUE(library.error().starts_with(want)) << library.error();
    EXPECT_GT(library.error().size(), want.size()) << library.error();
    EXPECT_NE(library.error().find(c.reason), std::string::npos) << library.error();
  }
}

TEST(SharedLibraryTest, BindsExportedFunctionsAndNamesTheFirstOneMissing) {
  auto library = SharedLibrary::open("the C library", "libc.so.6");
  ASSERT_TRUE(library.has_value()) << library.error();
  // Taking the pointer type from the declaration keeps the signature right, since a symbol looked
  // up by name carries no type.
  decltype(&std::strlen) length = nullptr;
  library->bind("strlen", length);
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), std::size_t{4});
  EXPECT_TRUE(library->check().has_value());

  int (*absent)(int) = nullptr;
  int (*also_absent)(int) = nullptr;
  // A failed bind leaves its pointer null and reports nothing itself; check() gives the error
  // later. The order of these two calls matters, because the expected text names only the first
  // missing function.
  library->bind("tovik_no_such_function", absent);
  library->bind("tovik_another_missing_function", also_absent);
  EXPECT_EQ(absent, nullptr);
  EXPECT_EQ(also_absent, nullptr);
  auto checked = library->check();
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), "the C library (libc.so.6) does not export tovik_no_such_function");
}

}  // namespace
}  // namespace tovik
