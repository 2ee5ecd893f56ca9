// An update install in a child process killed (SIGKILL) after one of its steps, as a crash or a power cut
// would stop it.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "updater/program_file.hpp"

namespace tovik::test {

// Installs `package` over `program` in a child killed right after its step number `kill_at` (from 0);
// true when the child was killed, false when the install ended before that step.
inline bool install_killed_after(const std::filesystem::path& program, const UpdatePackage& package,
                                 int kill_at) {
  const pid_t child = ::fork();
  if (child == 0) {
    int steps = 0;
    auto installed = install_update_package(program, package, [&](std::string_view) {
      if (steps++ == kill_at) ::kill(::getpid(), SIGKILL);
    });
    ::_exit(installed ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the install failed in the child";
  return false;
}

}  // namespace tovik::test
