// Reaching a workspace's source files from the page: opening one in the desktop's default application
// and reading a PDF's bytes for the preview pane. Both act only on regular files that belong to a
// registered workspace, judged on the path with links resolved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/opener.hpp"
#include "workspace/registry.hpp"

namespace tovik {

inline constexpr std::uint64_t kMaxPdfPreviewBytes = 64ull * 1024 * 1024;
// The most one range read returns: the preview reads a large PDF a few pieces at a time.
inline constexpr std::uint64_t kMaxPdfRangeBytes = 8ull * 1024 * 1024;

// Whether the last component of `path` has the extension pdf in any ASCII case (".pdf" alone has none).
bool has_pdf_extension(std::string_view path);

// Succeeds when the canonical path `resolved` lies inside a folder source or is listed in a files source
// of some workspace (source paths are resolved again now); invalid_path otherwise, sqlite when the
// registry cannot be read.
Status check_belongs_to_workspace(WorkspaceManager& manager, const std::filesystem::path& resolved,
                                  std::string_view path_as_received);

// Opens the file with its default application. Errors: invalid_path "{path} does not exist (was it moved
// or deleted?)", invalid_path for a non-file or a file outside every workspace, other "open failed: ...".
Status open_workspace_source(WorkspaceManager& manager, Opener& opener, std::string_view path);

// The file's bytes. Errors: invalid_path "not a PDF: {path}" (checked on the path as received and on the
// resolved one), io when it cannot be reached or read, invalid_path for a non-file or a file outside
// every workspace, invalid_path "PDF too large for preview ({} bytes)" above 64 MiB.
Result<std::vector<std::uint8_t>> read_workspace_pdf(WorkspaceManager& manager, std::string_view path);

// The file's size in bytes, after the same checks and with the same errors as read_workspace_pdf.
Result<std::uint64_t> workspace_pdf_size(WorkspaceManager& manager, std::string_view path);

// Up to `length` bytes of the file from `offset` (fewer at its end, none past it), after the same checks
// and with the same errors as read_workspace_pdf; invalid_path "range too large for preview ({} bytes)"
// above kMaxPdfRangeBytes.
Result<std::vector<std::uint8_t>> read_workspace_pdf_range(WorkspaceManager& manager, std::string_view path,
                                                           std::uint64_t offset, std::uint64_t length);

}  // namespace tovik
