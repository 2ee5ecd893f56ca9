// The folders the build leaves beside the programs (modules/, webkit-extensions/), found by a benchmark
// as the program finds them, beside the running program; the benchmarks sit in a folder of their own
// inside the build tree, so that tree's folder is the fallback.
#pragma once

#include <filesystem>
#include <string_view>

namespace tovik {

// The folder `name` beside the running program when there is one, else the build tree's.
std::filesystem::path build_folder(std::string_view name);

}  // namespace tovik
