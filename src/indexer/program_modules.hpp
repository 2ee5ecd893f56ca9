// The program's own modules: files the build leaves in the modules folder beside the programs (the PDF
// text helper), found at run time.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// Where the program's own modules are looked for, in order: the modules folder beside the running
// program, then, for a program that runs from inside the build tree it was built in (the tests and
// benchmarks sit in folders of their own there), that tree's modules folder. A program copied out of
// the tree looks only beside itself.
std::vector<std::filesystem::path> program_module_folders();

// The first of `folders` that holds `file_name` as an executable regular file, joined with the name. The
// failure names every folder and why its file was passed over.
std::expected<std::filesystem::path, std::string> find_program_module(
    std::string_view file_name, const std::vector<std::filesystem::path>& folders);

}  // namespace tovik
