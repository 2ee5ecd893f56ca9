// The program's own modules, found and opened at run time (core/shared_library opens files and binds
// their functions). The PDF text module loads this way.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/shared_library.hpp"

namespace tovik {

// The folder beside the program that holds its own modules.
inline constexpr std::string_view kModulesFolderName = "modules";

// Where the program's own modules are looked for, in order: the modules folder beside the running
// program, then, for a program that runs from inside the build tree it was built in (the tests and
// benchmarks sit in folders of their own there), that tree's modules folder. A program copied out of
// the tree looks only beside itself.
std::vector<std::filesystem::path> program_module_folders();

// Opens `file_name` from the first of `folders` that holds it; a file that is there but does not load is
// passed over for the next folder. The failure names every folder and each file's reason.
std::expected<void*, std::string> open_program_module(std::string_view file_name,
                                                      const std::vector<std::filesystem::path>& folders);

}  // namespace tovik
