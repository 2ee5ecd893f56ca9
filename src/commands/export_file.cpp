/*
 * Checks an export's path and size, uses up the save dialog's grant for that path, then creates
 * missing parent folders and replaces the file atomically.
 */
#include "commands/export_file.hpp"

#include <filesystem>
#include <string>

#include "core/fs.hpp"
#include "core/text.hpp"
#include "platform/export_bytes.hpp"
#include "platform/save_grants.hpp"
#include "slides/join_error.hpp"

namespace tovik {

Status write_chosen_export(std::string_view path, std::string_view bytes, std::uint64_t length) {
  if (trim_white_space(path).empty()) return fail(AppError::other("export path is empty"));
  if (length > kMaxExportBytes) {
    return fail(AppError::other("export payload too large (" + std::to_string(length) + " bytes; max " +
                                std::to_string(kMaxExportBytes) + ")"));
  }
  // Taken after the path and size checks, so a refusal there leaves the grant unused.
  if (!save_dialog_grants().take(path)) return fail(AppError::invalid_path(std::string(path)));
  const std::filesystem::path target{std::string(path)};
  return run_slide_work("export write join error", [&]() -> Status {
    // A bare "notes.md" has no parent to create; "/a/b/notes.md" needs "/a/b".
    if (target.has_parent_path()) {
      if (auto made = create_dirs(target.parent_path()); !made) return made;
    }
    // A fresh temporary file beside the target, renamed over it: a failure leaves the old file whole.
    return write_atomic(target, bytes, Durability::sync);
  });
}

}  // namespace tovik
