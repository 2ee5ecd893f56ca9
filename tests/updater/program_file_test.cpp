// Replacing the installed program and the folders beside it in a temporary install folder.
#include "updater/program_file.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "core/fs.hpp"
#include "updater/install_journal.hpp"
#include "updater/killed_install.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using test::install_killed_after;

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

// A release with the program and both carried folders, empty.
UpdatePackage bare_release(std::string_view program) {
  UpdatePackage package;
  package.program = program;
  package.folders = {"modules", "webkit-extensions"};
  return package;
}

TEST_F(ProgramFileTest, ReplacesTheProgramAndKeepsItsPermissions) {
  const fs::path program = dir_ / "veldaquist";
  ASSERT_TRUE(write_atomic(program, "old program").has_value());
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

  ASSERT_TRUE(
      install_update_package(program, bare_release(std::string_view("new\0program", 11))).has_value());
  EXPECT_EQ(*read_file_bytes(program), std::string("new\0program", 11));
  EXPECT_EQ(fs::status(program).permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(entries(), (std::vector<std::string>{"modules", "veldaquist", "webkit-extensions"}));
}

TEST_F(ProgramFileTest, NewProgramIsExecutable) {
  const fs::path program = dir_ / "veldaquist";
  ASSERT_TRUE(install_update_package(program, bare_release("program")).has_value());
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(ProgramFileTest, FailureLeavesNothingBehind) {
  const fs::path program = dir_ / "missing-folder" / "veldaquist";
  auto replaced = install_update_package(program, bare_release("program"));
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
    package.folders = {"modules", "webkit-extensions"};
    package.files = {{"modules/tovik-pdf-text", "new module", true},
                     {"webkit-extensions/libtovik_page_bytes.so", "new extension", false}};
    return package;
  }
  // Which release each part of the install is: "old", "new" or "<none>" per part, in one line.
  std::string releases() const {
    const auto which = [](const std::string& text) {
      return text.starts_with("old") ? "old" : text.starts_with("new") ? "new" : text;
    };
    return which(text("veldaquist")) + " " + which(text("modules/tovik-pdf-text")) + " " +
           which(text("webkit-extensions/libtovik_page_bytes.so"));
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
  EXPECT_EQ(text("webkit-extensions/libtovik_page_bytes.so"), "new extension");
  // Nothing is left of the staging folder or the journal.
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

TEST_F(CarriedFoldersTest, APackageWithoutEveryFolderIsRefusedBeforeAnythingChanges) {
  UpdatePackage package = new_release();
  package.folders = {"modules"};
  package.files.pop_back();
  auto installed = install_update_package(dir_ / "veldaquist", package);
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(app_error_fmt(installed.error()),
            "the update package does not hold the folder webkit-extensions");
  EXPECT_EQ(releases(), "old old old");
  EXPECT_EQ(entries(), (std::vector<std::string>{"modules", "veldaquist", "webkit-extensions"}));
}

// A kill after any step of an install: the next start brings the program and its folders back to one
// release (the old one until the program was replaced, the new one after), and an install after that
// still has the old folders to put back and installs the new release whole.
TEST_F(CarriedFoldersTest, AnInstallKilledAfterAnyStepNeverLeavesAMixedInstall) {
  const fs::path program = dir_ / "veldaquist";
  const std::vector<std::string> clean{"modules", "veldaquist", "webkit-extensions"};
  int kill_at = 0;
  for (; install_killed_after(program, new_release(), kill_at); ++kill_at) {
    SCOPED_TRACE("killed after step " + std::to_string(kill_at));
    auto recovered = recover_interrupted_update(program);
    ASSERT_TRUE(recovered.has_value()) << app_error_fmt(recovered.error());
    const std::string after = releases();
    EXPECT_TRUE(after == "old old old" || after == "new new new") << after;
    EXPECT_EQ(entries(), clean);
    if (after == "new new new") {
      EXPECT_NE(*recovered, UpdateRecovery::rolled_back);
      break;  // the rest of the steps are only cleaning up
    }
    EXPECT_EQ(text("modules/libdropped.so"), "dropped");
    // Killed again, then installed without a start in between: the install undoes the stopped one first.
    ASSERT_TRUE(install_killed_after(program, new_release(), kill_at));
    ASSERT_TRUE(install_update_package(program, new_release()).has_value());
    EXPECT_EQ(releases(), "new new new");
    EXPECT_EQ(entries(), clean);
    SetUp();  // the old install again
  }
  // Steps: staged, journal written, two swaps, program replaced; the kills reached past the swaps.
  EXPECT_GE(kill_at, 4);
}

TEST_F(CarriedFoldersTest, StartingWithNothingStoppedChangesNothing) {
  auto recovered = recover_interrupted_update(dir_ / "veldaquist");
  ASSERT_TRUE(recovered.has_value());
  EXPECT_EQ(*recovered, UpdateRecovery::nothing_to_do);
  EXPECT_EQ(releases(), "old old old");
}

// A journal whose old folders are gone cannot be undone: it stays for the next start, and the install
// folder is left as it is rather than guessed at.
TEST_F(CarriedFoldersTest, AJournalThatCannotBeUndoneIsKept) {
  const fs::path program = dir_ / "veldaquist";
  ASSERT_TRUE(install_killed_after(program, new_release(), 2));  // after the first swap
  fs::remove_all(dir_ / ".veldaquist.update" / "modules");
  auto recovered = recover_interrupted_update(program);
  ASSERT_FALSE(recovered.has_value());
  EXPECT_EQ(recovered.error().kind(), ErrorKind::io);
  EXPECT_TRUE(fs::exists(dir_ / ".veldaquist.update.journal"));
  auto installed = install_update_package(program, new_release());
  ASSERT_FALSE(installed.has_value());
}

}  // namespace
}  // namespace tovik
