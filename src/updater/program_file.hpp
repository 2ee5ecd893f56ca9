// The installed program on disk: where it is, replacing it and the folders that travel with it, and
// starting it again in place of the running process.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/error.hpp"
#include "updater/update_package.hpp"

namespace tovik {

// Called after each step of an install that changes the install folder, with the step's name ("staged",
// "journal written", "swapped modules", ..., "program replaced", "journal removed"); tests stop an
// install there.
using InstallStepHook = std::function<void(std::string_view step)>;

// Installs `package` in place of `program` and the carried folders beside it, holding the install
// folder's lock. An install an earlier process left midway is first brought to one release
// (recover_interrupted_update). Everything is then written to a staging folder beside the program (files
// forced to the device; the program given the old file's permissions, or 0755 when there was none) and
// the install journal is written; then each carried folder is exchanged with the installed one in one
// rename, and the program is renamed over the old one last. A failure before that last rename puts the
// old folders back, and so does the next start after a crash, so the program and its folders stay of
// one release. The old folders are removed afterwards. Errors: kind io; a package without every carried
// folder, kind other, before anything is written.
Status install_update_package(const std::filesystem::path& program, const UpdatePackage& package,
                              const InstallStepHook& after_step = {});
// Replaces the running process with `program`, started with this process's own arguments. Returns only
// on failure (kind io).
Status restart_program(const std::filesystem::path& program);

}  // namespace tovik
