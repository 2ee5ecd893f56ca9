// Code loaded at run time rather than at start-up, for the indexer: functions bound by name, and the
// program's own modules found and opened (core/shared_library opens the files). PDFium and the PDF text
// module load this way.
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

// Points `slot` at the function `name`; when the library has no such function, `slot` is null and
// `missing` takes the name, unless it already names an earlier one.
template <typename Fn>
bool bind_symbol(void* handle, const char* name, Fn& slot, std::string& missing) {
  slot = reinterpret_cast<Fn>(dynamic_library_symbol(handle, name));
  if (slot == nullptr && missing.empty()) missing = name;
  return slot != nullptr;
}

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
