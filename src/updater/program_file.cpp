// Program replacement and restart on Linux. The new program is started with execv rather than as a
// child: the process keeps its identity and nothing of the old program runs beside the new one.
#include "updater/program_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "core/fs.hpp"

namespace tovik {
namespace {

std::error_code last_error() {
  return {errno, std::generic_category()};
}

}  // namespace

Result<std::filesystem::path> running_program() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(io_error("locate the running program", "/proc/self/exe", ec));
  return path;
}

Status replace_program(const std::filesystem::path& program, std::string_view bytes) {
  std::filesystem::path staged = program;
  staged += ".update";
  auto perms = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
               std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
               std::filesystem::perms::others_exec;
  std::error_code ec;
  if (const auto status = std::filesystem::status(program, ec); !ec && std::filesystem::exists(status)) {
    perms = status.permissions();
  }
  if (auto written = write_atomic(staged, bytes, Durability::sync); !written) return written;
  std::filesystem::permissions(staged, perms, std::filesystem::perm_options::replace, ec);
  if (!ec) std::filesystem::rename(staged, program, ec);
  if (ec) {
    AppError error = io_error("install", program, ec);
    std::error_code ignored;
    std::filesystem::remove(staged, ignored);
    return fail(std::move(error));
  }
  return {};
}

Status restart_program(const std::filesystem::path& program) {
  auto cmdline = read_file_bytes("/proc/self/cmdline");
  if (!cmdline) return fail(std::move(cmdline).error());
  // The arguments are NUL-terminated strings one after another; the first is replaced by the program.
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < cmdline->size()) {
    const std::size_t end = cmdline->find('\0', start);
    args.push_back(cmdline->substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (args.empty()) args.emplace_back();
  args.front() = program.string();
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return fail(io_error("restart", program, last_error()));
}

}  // namespace tovik
