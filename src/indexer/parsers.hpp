// Document parsing: one file to normalized text sections, chosen by the file's extension
// (PDF one section per page; DOCX, Markdown and plain text one section).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "indexer/document_file.hpp"
#include "indexer/parse_limits.hpp"
#include "indexer/parsed_section.hpp"

namespace tovik {

// Opens `path` (following a final link: a path a person named) and parses it as its extension says. A
// non-empty list of sections, or unsupported_file_type (the lower-cased extension, empty when none),
// parse_error naming the file (also for a limit of `options` passed), invalid_path (not a regular file,
// a system file), io (unreadable file; text that is not UTF-8), cancelled. Thread-safe.
Result<std::vector<ParsedSection>> parse_file(const std::filesystem::path& path,
                                              const ParseOptions& options = {});

// Parses the document open as `file` in the format of `lower_extension`; `path` names it in errors and
// log lines. Errors as parse_file's.
Result<std::vector<ParsedSection>> parse_document(const DocumentFile& file, const std::filesystem::path& path,
                                                  const std::string& lower_extension,
                                                  const ParseOptions& options);

}  // namespace tovik
