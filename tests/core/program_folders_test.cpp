// The running program and the folders beside it, seen from this test program.
#include "core/program_folders.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

namespace tovik {
namespace {

TEST(ProgramFoldersTest, RunningProgramIsThisTestBinary) {
  auto program = running_program();
  ASSERT_TRUE(program.has_value());
  EXPECT_TRUE(program->is_absolute());
  EXPECT_EQ(program->filename().string(), TOVIK_TEST_PROGRAM_NAME);
}

TEST(ProgramFoldersTest, FoldersLieInTheProgramsOwnFolder) {
  auto program = running_program();
  ASSERT_TRUE(program.has_value());
  for (const std::string_view name : {kModulesFolderName, kWebExtensionsFolderName}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(folder_beside_program(name), program->parent_path() / name);
  }
}

}  // namespace
}  // namespace tovik
