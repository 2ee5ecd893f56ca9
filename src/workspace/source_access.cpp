// Checked access to source files for open_source and the PDF preview's reads.
#include "workspace/source_access.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "core/fs.hpp"
#include "core/path_key.hpp"
#include "core/text.hpp"
#include "workspace/registry_rows.hpp"

namespace tovik {
namespace {

// Compares whole path components, not characters, so the folder /data/doc does not contain
// /data/docs/a.pdf: "doc" and "docs" differ at the third component. Both arguments must already be
// canonical, because ".." and links are not resolved here.
bool is_inside(const std::filesystem::path& folder, const std::filesystem::path& file) {
  auto f = folder.begin();
  auto p = file.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == file.end() || *f != *p) return false;
  }
  // A component must be left over after the folder's own, so a path equal to the folder does not
  // count as inside it.
  return p != file.end();
}

// The canonical form exists only for a path that exists now. A source that was moved or deleted
// therefore gives nothing and is passed over, without failing the check for the other sources.
std::optional<std::filesystem::path> canonical_or_none(const std::string& text) {
  std::error_code ec;
  auto path = std::filesystem::canonical(std::filesystem::path(text), ec);
  if (ec) return std::nullopt;
  return path;
}

// Turns the path text into the link-free path that the later checks and reads use. The kind of
// failure matters to open_workspace_source: a path that cannot be resolved gives an io error,
// while a relative path or a non-file gives invalid_path.
Result<std::filesystem::path> resolve_regular_file(std::string_view path) {
  std::error_code ec;
  const std::filesystem::path given = path_from_key(path);
  // The index stores absolute paths; a relative one would be looked up from the program's working folder.
  if (!given.is_absolute())
    return fail(AppError::invalid_path(std::string(path) + " is not an absolute path"));
  auto resolved = std::filesystem::canonical(given, ec);
  if (ec) return fail(io_error("open", given, ec));
  // This looks at the resolved path, so a link to a regular file passes and a folder, pipe or
  // device does not. An error while looking counts as not regular.
  if (!std::filesystem::is_regular_file(resolved, ec) || ec) {
    return fail(AppError::invalid_path(std::string(path) + " is not a regular file"));
  }
  return resolved;
}

}  // namespace

// Works on the text alone, without touching the disk. For "/a/Report.PDF/" the trailing slash is
// dropped, the name is "Report.PDF", and the text after its last dot lowers to "pdf", so the
// result is true. "a.pdf.txt" gives "txt" and false.
bool has_pdf_extension(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A dot in first position marks a hidden file's name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  return ascii_lower(name.substr(dot + 1)) == "pdf";
}

// Takes the canonical path for the comparison; `path_as_received` serves only the error text, so
// the user sees the path that was asked for. The first matching source of any workspace ends the
// search.
Status check_belongs_to_workspace(WorkspaceManager& manager, const std::filesystem::path& resolved,
                                  std::string_view path_as_received) {
  auto workspaces = list_workspace_records(manager);
  if (!workspaces) return fail(std::move(workspaces).error());
  for (const Workspace& ws : *workspaces) {
    for (const WorkspaceSource& source : ws.sources) {
      if (source.kind == SourceKind::folder) {
        auto folder = canonical_or_none(source.path);
        if (folder && is_inside(*folder, resolved)) return {};
        continue;
      }
      for (const std::string& listed : source.paths) {
        auto file = canonical_or_none(listed);
        // Both sides are canonical, so a listed link matches when the request names its target,
        // and the other way round.
        if (file && *file == resolved) return {};
      }
    }
  }
  return fail(AppError::invalid_path(std::string(path_as_received) + " does not belong to any workspace"));
}

Status open_workspace_source(WorkspaceManager& manager, Opener& opener, std::string_view path) {
  std::error_code ec;
  // The path as the index stores it, which stands for names that are not UTF-8 too.
  const std::filesystem::path given = path_from_key(path);
  // status follows links, so a link whose target is gone is reported as not existing. A path that
  // cannot be examined gets the same message.
  const auto status = std::filesystem::status(given, ec);
  if (ec || !std::filesystem::exists(status)) {
    return fail(AppError::invalid_path(std::string(path) + " does not exist (was it moved or deleted?)"));
  }
  auto resolved = resolve_regular_file(path);
  if (!resolved) {
    // The file vanished between the two looks, or is not a plain file: either way it is not opened.
    if (resolved.error().kind() == ErrorKind::io) {
      return fail(AppError::invalid_path(std::string(path) + " does not exist (was it moved or deleted?)"));
    }
    return fail(std::move(resolved).error());
  }
  // The membership check and the opener both get the resolved path, so a link inside a workspace
  // folder that leads outside it is refused.
  if (auto belongs = check_belongs_to_workspace(manager, *resolved, path); !belongs) return belongs;
  if (auto opened = opener.open_path(*resolved); !opened) {
    return fail(AppError::other("open failed: " + opened.error().first()));
  }
  return {};
}

namespace {

// A PDF of some workspace, checked, with its size when checked.
struct CheckedPdf {
  // The canonical path; reads use this one, not the path as received.
  std::filesystem::path file;
  std::uint64_t size = 0;
};

// The gate shared by the three PDF functions below. The name is tested first because that needs
// neither the disk nor the registry, and the size comes last, once the file is known to belong to
// a workspace.
Result<CheckedPdf> check_workspace_pdf(WorkspaceManager& manager, std::string_view path) {
  const std::string not_pdf = "not a PDF: " + std::string(path);
  if (!has_pdf_extension(path)) return fail(AppError::invalid_path(not_pdf));
  auto resolved = resolve_regular_file(path);
  if (!resolved) return fail(std::move(resolved).error());
  // A report.pdf that is a link to some other kind of file is not a PDF.
  if (!has_pdf_extension(resolved->native())) return fail(AppError::invalid_path(not_pdf));
  if (auto belongs = check_belongs_to_workspace(manager, *resolved, path); !belongs)
    return fail(belongs.error());
  std::error_code ec;
  const auto size = std::filesystem::file_size(*resolved, ec);
  if (ec) return fail(io_error("read", *resolved, ec));
  // Exactly 64 MiB (67,108,864 bytes) still passes. Range reads come through here too, so a larger
  // file is refused even when only a small piece is wanted.
  if (size > kMaxPdfPreviewBytes) {
    return fail(AppError::invalid_path("PDF too large for preview (" + std::to_string(size) + " bytes)"));
  }
  return CheckedPdf{std::move(*resolved), size};
}

// Up to `length` bytes from `offset`, read straight into the buffer that is handed on (no copy).
Result<std::vector<std::uint8_t>> read_range(const std::filesystem::path& file, std::uint64_t offset,
                                             std::uint64_t length) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(io_error("open", file, std::error_code(errno, std::generic_category())));
  // The full length is allocated before anything is read, so callers must bound `length` first;
  // they do so by the file size and the preview limits.
  std::vector<std::uint8_t> out(length);
  std::uint64_t done = 0;
  while (done < length) {
    // One pread may return less than asked, hence the loop. With length 100 and a first read of
    // 60, the next call asks for 40 bytes at offset + 60.
    const ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    // A signal that interrupts the call is no failure; the same piece is asked for again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which may overwrite it.
      const std::error_code ec(errno, std::generic_category());
      ::close(fd);
      return fail(io_error("read", file, ec));
    }
    if (n == 0) break;  // the end of the file
    done += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  // Cuts off the unread tail when the file became shorter after its size was taken; otherwise the
  // result would end in zero bytes.
  out.resize(done);
  return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> read_workspace_pdf(WorkspaceManager& manager, std::string_view path) {
  auto pdf = check_workspace_pdf(manager, path);
  if (!pdf) return fail(std::move(pdf).error());
  // The length is the size found by the check, so bytes appended to the file since then are not
  // returned.
  return read_range(pdf->file, 0, pdf->size);
}

Result<std::uint64_t> workspace_pdf_size(WorkspaceManager& manager, std::string_view path) {
  auto pdf = check_workspace_pdf(manager, path);
  if (!pdf) return fail(std::move(pdf).error());
  return pdf->size;
}

Result<std::vector<std::uint8_t>> read_workspace_pdf_range(WorkspaceManager& manager, std::string_view path,
                                                           std::uint64_t offset, std::uint64_t length) {
  // Tested before any lookup, as it depends on the argument alone.
  if (length > kMaxPdfRangeBytes) {
    return fail(AppError::invalid_path("range too large for preview (" + std::to_string(length) + " bytes)"));
  }
  auto pdf = check_workspace_pdf(manager, path);
  if (!pdf) return fail(std::move(pdf).error());
  // Besides answering a read past the end with no bytes, this keeps the unsigned subtraction below
  // from wrapping round.
  if (offset >= pdf->size) return std::vector<std::uint8_t>();
  // For size 1000, offset 900 and length 300, the smaller of 300 and 100 is read. Comparing with
  // the remainder avoids the sum offset + length, which could overflow.
  return read_range(pdf->file, offset, std::min(length, pdf->size - offset));
}

}  // namespace tovik
