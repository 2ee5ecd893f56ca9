// The installed program on disk: where it is, replacing it in one atomic step, and starting it again in
// place of the running process.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace tovik {

// The file the running process was started from. Errors: kind io.
Result<std::filesystem::path> running_program();
// Puts `bytes` in place of `program`: written beside it to "{program}.update" (forced to the device,
// given the old file's permissions, or 0755 when there was none) and renamed over it, so the program is
// either wholly old or wholly new. Errors: kind io; `program` is unchanged after a failure.
Status replace_program(const std::filesystem::path& program, std::string_view bytes);
// Replaces the running process with `program`, started with this process's own arguments. Returns only
// on failure (kind io).
Status restart_program(const std::filesystem::path& program);

}  // namespace tovik
