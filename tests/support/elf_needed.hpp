// The libraries a built program or module names as needed at load, for tests of what starts with it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tovik::testing_support {

// The DT_NEEDED entries of a 64-bit ELF file, in order, read through its section headers; empty when
// the file is not one or cannot be read.
std::vector<std::string> needed_libraries(const std::filesystem::path& file);

}  // namespace tovik::testing_support
