// Replacing the installed program in a temporary install folder.
#include "updater/program_file.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "core/fs.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

class ProgramFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tovik-program-file-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(ProgramFileTest, ReplacesTheProgramAndKeepsItsPermissions) {
  const fs::path program = dir_ / "veldaquist";
  ASSERT_TRUE(write_atomic(program, "old program").has_value());
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

  ASSERT_TRUE(replace_program(program, std::string("new\0program", 11)).has_value());
  EXPECT_EQ(*read_file_bytes(program), std::string("new\0program", 11));
  EXPECT_EQ(fs::status(program).permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(entries(), std::vector<std::string>{"veldaquist"});
}

TEST_F(ProgramFileTest, NewProgramIsExecutable) {
  const fs::path program = dir_ / "veldaquist";
  ASSERT_TRUE(replace_program(program, "program").has_value());
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(ProgramFileTest, FailureLeavesNothingBehind) {
  const fs::path program = dir_ / "missing-folder" / "veldaquist";
  auto replaced = replace_program(program, "program");
  ASSERT_FALSE(replaced.has_value());
  EXPECT_EQ(replaced.error().kind(), ErrorKind::io);
  EXPECT_TRUE(entries().empty());
}

TEST_F(ProgramFileTest, RunningProgramIsThisTestBinary) {
  auto program = running_program();
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(program->filename().string(), TOVIK_TEST_PROGRAM_NAME);
}

}  // namespace
}  // namespace tovik
