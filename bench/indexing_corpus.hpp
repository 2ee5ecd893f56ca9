// The generated corpus of the indexing benchmark: prose in Markdown and text files, one PDF in ten.
#pragma once

#include <cstdint>
#include <filesystem>

namespace tovik::bench {

inline constexpr int kFilesPerFolder = 100;

// Writes `files` files of about `bytes_per_file` bytes each into `folder`/part0, part1, ... with
// kFilesPerFolder files per sub-folder, so that the first k sub-folders hold the first k·100 files.
// Returns the bytes of text the files hold (a PDF counted by its text).
std::uint64_t write_corpus(const std::filesystem::path& folder, int files, std::uint64_t bytes_per_file);

}  // namespace tovik::bench
