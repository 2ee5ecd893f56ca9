// The installed program on disk: where it is, replacing it and the folders that travel with it, and
// starting it again in place of the running process.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "updater/update_package.hpp"

namespace tovik {

// Installs `package` in place of `program` and the carried folders beside it. Everything is first written
// to a staging folder beside the program (files forced to the device; the program given the old file's
// permissions, or 0755 when there was none); then each carried folder the package holds is exchanged
// with the installed one in one rename, and the program is renamed over the old one last. A failure
// before that last rename puts the old folders back, so the program and its folders stay of one release.
// The old folders are removed afterwards. Errors: kind io.
Status install_update_package(const std::filesystem::path& program, const UpdatePackage& package);
// Replaces the running process with `program`, started with this process's own arguments. Returns only
// on failure (kind io).
Status restart_program(const std::filesystem::path& program);

}  // namespace tovik
