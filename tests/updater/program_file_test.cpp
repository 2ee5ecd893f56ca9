// Replacing the installed program and the folders beside it in a temporary install folder.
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

UpdatePackage program_only(std::string_view program) {
  UpdatePackage package;
  package.program = program;
  return package;
}

TEST_F(ProgramFileTest, ReplacesTheProgramAndKeepsItsPermissions) {
  const fs::path program = dir_ / "veldaquist";
  ASSERT_TRUE(write_atomic(program, "old program").has_value());
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

  ASSERT_TRUE(
      install_update_package(program, program_only(std::string_view("new\0program", 11))).has_value());
  EXPECT_EQ(*read_file_bytes(program), std::string("new\0program", 11));
  EXPECT_EQ(fs::status(program).permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(entries(), std::vector<std::string>{"veldaquist"});
}

TEST_F(ProgramFileTest, NewProgramIsExecutable) {
  const fs::path program = dir_ / "veldaquist";
  ASSERT_TRUE(install_update_package(program, program_only("program")).has_value());
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(ProgramFileTest, FailureLeavesNothingBehind) {
  const fs::path program = dir_ / "missing-folder" / "veldaquist";
  auto replaced = install_update_package(program, program_only("program"));
  ASSERT_FALSE(replaced.has_value());
  EXPECT_EQ(replaced.error().kind(), ErrorKind::io);
  EXPECT_TRUE(entries().empty());
}

// An old install: the program, a module folder with a module the new release dropped, and the extension.
class CarriedFoldersTest : public ProgramFileTest {
 protected:
  void SetUp() override {
    ProgramFileTest::SetUp();
    fs::create_directories(dir_ / "modules");
    fs::create_directories(dir_ / "webkit-extensions");
    ASSERT_TRUE(write_atomic(dir_ / "veldaquist", "old program").has_value());
    ASSERT_TRUE(write_atomic(dir_ / "modules" / "tovik-pdf-text", "old module").has_value());
    ASSERT_TRUE(write_atomic(dir_ / "modules" / "libdropped.so", "dropped").has_value());
    ASSERT_TRUE(
        write_atomic(dir_ / "webkit-extensions" / "libtovik_page_bytes.so", "old extension").has_value());
  }
  UpdatePackage new_release() const {
    UpdatePackage package;
    package.program = "new program";
    package.folders = {"modules"};
    package.files = {{"modules/tovik-pdf-text", "new module", true}};
    return package;
  }
  std::string text(const fs::path& relative) const {
    return read_file_bytes(dir_ / relative).value_or("<none>");
  }
};

TEST_F(CarriedFoldersTest, TheProgramAndItsFoldersAreReplacedTogether) {
  ASSERT_TRUE(install_update_package(dir_ / "veldaquist", new_release()).has_value());
  EXPECT_EQ(text("veldaquist"), "new program");
  EXPECT_EQ(text("modules/tovik-pdf-text"), "new module");
  EXPECT_FALSE(fs::exists(dir_ / "modules" / "libdropped.so"));
  EXPECT_NE(fs::status(dir_ / "modules" / "tovik-pdf-text").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  // A folder the package does not carry stays as it was; nothing is left of the staging.
  EXPECT_EQ(text("webkit-extensions/libtovik_page_bytes.so"), "old extension");
  EXPECT_EQ(entries(), (std::vector<std::string>{"modules", "veldaquist", "webkit-extensions"}));
}

TEST_F(CarriedFoldersTest, AFolderTheInstallLackedIsAdded) {
  fs::remove_all(dir_ / "modules");
  ASSERT_TRUE(install_update_package(dir_ / "veldaquist", new_release()).has_value());
  EXPECT_EQ(text("modules/tovik-pdf-text"), "new module");
}

TEST_F(CarriedFoldersTest, AProgramThatCannotBeReplacedPutsTheOldFoldersBack) {
  // A folder where the program should be: the last rename fails after the folders were traded.
  const fs::path program = dir_ / "blocked";
  fs::create_directories(program);
  ASSERT_TRUE(write_atomic(program / "inside", "x").has_value());
  auto installed = install_update_package(program, new_release());
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error().kind(), ErrorKind::io);
  EXPECT_EQ(text("modules/tovik-pdf-text"), "old module");
  EXPECT_EQ(text("modules/libdropped.so"), "dropped");
  EXPECT_EQ(entries(), (std::vector<std::string>{"blocked", "modules", "veldaquist", "webkit-extensions"}));
}

}  // namespace
}  // namespace tovik
