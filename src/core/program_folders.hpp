// The running program's file and the folders the build leaves beside it, which travel with the program
// (updates included): its own modules and the web-process extension.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace tovik {

inline constexpr std::string_view kModulesFolderName = "modules";
inline constexpr std::string_view kWebExtensionsFolderName = "webkit-extensions";

// The file the running process was started from, its links resolved (/proc/self/exe). Errors: kind io.
Result<std::filesystem::path> running_program();
// The folder `name` beside the running program; empty when the program cannot be located.
std::filesystem::path folder_beside_program(std::string_view name);

}  // namespace tovik
