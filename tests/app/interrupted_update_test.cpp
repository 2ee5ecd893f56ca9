// The desktop program's start undoes an update that was killed between its folder swaps: a copy of the
// real program, with a new module folder swapped in beside it and the rest still old, starts (without a
// display, so it stops right after start-up) and leaves its own folders back in place.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/fs.hpp"
#include "updater/killed_install.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

TEST(InterruptedUpdateTest, TheProgramsStartPutsItsOwnFoldersBack) {
  const fs::path dir = fs::temp_directory_path() / ("tovik-interrupted-update-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "modules");
  fs::create_directories(dir / "webkit-extensions");
  fs::create_directories(dir / "home");
  const fs::path program = dir / "veldaquist";
  fs::copy_file(TOVIK_WINDOW_PROGRAM, program);
  const std::string program_bytes = read_file_bytes(program).value_or("");
  ASSERT_TRUE(write_atomic(dir / "modules" / "part", "old module").has_value());
  ASSERT_TRUE(write_atomic(dir / "webkit-extensions" / "part", "old extension").has_value());

  UpdatePackage package;
  package.program = "new program";
  package.folders = {"modules", "webkit-extensions"};
  package.files = {{"modules/part", "new module", false}, {"webkit-extensions/part", "new extension", false}};
  // Steps: staged, journal written, modules swapped: killed there, with only the modules new.
  ASSERT_TRUE(test::install_killed_after(program, package, 2));
  ASSERT_EQ(read_file_bytes(dir / "modules" / "part").value_or(""), "new module");

  const fs::path log = dir / "start.log";
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + (dir / "home").string() +
                              "' XDG_CONFIG_HOME='" + (dir / "home").string() + "' '" + program.string() +
                              "' >'" + log.string() + "' 2>&1";
  EXPECT_NE(std::system(command.c_str()), 0);  // no display: it stops after start-up
  EXPECT_NE(read_file_bytes(log).value_or("").find("an update stopped midway was undone"), std::string::npos)
      << read_file_bytes(log).value_or("");
  EXPECT_EQ(read_file_bytes(dir / "modules" / "part").value_or(""), "old module");
  EXPECT_EQ(read_file_bytes(dir / "webkit-extensions" / "part").value_or(""), "old extension");
  EXPECT_TRUE(read_file_bytes(program).value_or("") == program_bytes);
  EXPECT_FALSE(fs::exists(dir / ".veldaquist.update.journal"));
  EXPECT_FALSE(fs::exists(dir / ".veldaquist.update"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tovik
