// Document parsing: one file to normalized text sections, chosen by the file's extension
// (PDF one section per page; DOCX, Markdown and plain text one section).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "indexer/parsed_section.hpp"

namespace tovik {

// A non-empty list of sections, or unsupported_file_type (the lower-cased extension, empty when none),
// parse_error (naming the file) or io (unreadable file; text that is not UTF-8). Thread-safe.
Result<std::vector<ParsedSection>> parse_file(const std::filesystem::path& path);

// parse_file with the format chosen by `lower_extension` instead of the path's own extension (a link
// is parsed as the type its own name says, whatever its target is called).
Result<std::vector<ParsedSection>> parse_file_as(const std::filesystem::path& path,
                                                 const std::string& lower_extension);

}  // namespace tovik
