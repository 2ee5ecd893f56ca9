// Document parsing: one file to normalized text sections, chosen by the file's extension
// (PDF one section per page; DOCX, Markdown and plain text one section).
#pragma once

#include <filesystem>
#include <vector>

#include "core/error.hpp"
#include "indexer/parsed_section.hpp"

namespace tovik {

// A non-empty list of sections, or unsupported_file_type (the lower-cased extension, empty when none),
// parse_error (naming the file) or io (unreadable file; text that is not UTF-8). Thread-safe.
Result<std::vector<ParsedSection>> parse_file(const std::filesystem::path& path);

}  // namespace tovik
