// The process-wide table of folder locks.
#include "slides/folder_lock.hpp"

#include <map>
#include <memory>
#include <string>
#include <system_error>

namespace tovik {
namespace {

struct LockTable {
  std::mutex mutex;
  // guarded by mutex; entries are never removed: one small mutex per folder seen in this process.
  std::map<std::string, std::unique_ptr<std::mutex>> by_folder;
};

LockTable& lock_table() {
  static LockTable table;
  return table;
}

}  // namespace

std::unique_lock<std::mutex> lock_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path key = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
  if (ec) key = folder.lexically_normal();
  std::mutex* folder_mutex = nullptr;
  {
    LockTable& table = lock_table();
    std::lock_guard guard(table.mutex);
    auto& slot = table.by_folder[key.string()];
    if (!slot) slot = std::make_unique<std::mutex>();
    folder_mutex = slot.get();
  }
  return std::unique_lock<std::mutex>(*folder_mutex);
}

std::unique_lock<std::mutex> lock_slides_folder(const std::filesystem::path& data_dir) {
  return lock_folder(data_dir / "slides");
}

}  // namespace tovik
