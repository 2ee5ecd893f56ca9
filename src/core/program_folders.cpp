/*
 * Resolves the running executable through /proc and names folders beside it, without checking that
 * they exist.
 */
#include "core/program_folders.hpp"

#include <system_error>

#include "core/fs.hpp"

namespace tovik {

Result<std::filesystem::path> running_program() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(io_error("locate the running program", "/proc/self/exe", ec));
  return path;
}

std::filesystem::path folder_beside_program(std::string_view name) {
  const auto program = running_program();
  // The lookup's error is dropped here; the caller sees just an empty path.
  if (!program || !program->has_parent_path()) return {};
  return program->parent_path() / name;
}

}  // namespace tovik
