/*
 * Looks for a directory of that name beside the running program and otherwise returns the build
 * tree's path without checking it.
 */
#include "build_folders.hpp"

#include <system_error>

#include "core/program_folders.hpp"

namespace tovik {

std::filesystem::path build_folder(std::string_view name) {
  const std::filesystem::path beside = folder_beside_program(name);
  std::error_code ec;
  if (!beside.empty() && std::filesystem::is_directory(beside, ec)) return beside;
  return std::filesystem::path(TOVIK_BENCH_BUILD_DIR) / name;
}

}  // namespace tovik
