// Where a workspace's decks live (slides/{id}.json, slides/index.json, slides/history/{id}/{version}.json)
// and the check that lets a deck id become a file name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.hpp"

namespace tovik {

// invalid_path unless the id is one plain file-name component: not empty, not "." or "..", without
// "/", "\" or ":", without control characters (a NUL would cut the path short), and not the stem
// "index" in any ASCII case (that file is the deck index).
Status check_deck_id(std::string_view id);

std::filesystem::path slides_dir(const std::filesystem::path& data_dir);
std::filesystem::path index_path(const std::filesystem::path& data_dir);
// These check the id first and touch no file.
Result<std::filesystem::path> deck_path(const std::filesystem::path& data_dir, std::string_view id);
Result<std::filesystem::path> history_dir(const std::filesystem::path& data_dir, std::string_view id);
Result<std::filesystem::path> snapshot_path(const std::filesystem::path& data_dir, std::string_view id,
                                            std::int64_t version);

// The version a snapshot file name stands for: extension exactly "json" and a stem that is, as a
// whole, a decimal integer within 64 bits written as snapshot_path writes it (a "-" only when negative,
// no "+", no leading zeros). Nothing for every other name, so listing, pruning and restoring agree.
std::optional<std::int64_t> snapshot_version(const std::filesystem::path& file_name);

}  // namespace tovik
