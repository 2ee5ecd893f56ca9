// One lock per folder the slides area writes: a workspace's "slides" folder, so that saves, deletions,
// restores and generation jobs of one workspace do not overwrite each other's changes to the deck index;
// and the custom theme folder, so that saves and deletions of one theme do not interleave.
#pragma once

#include <filesystem>
#include <mutex>

namespace tovik {

// Holds the lock of `folder` (keyed by its canonical path) until the returned lock is released. Blocks
// while another holder has it. Thread-safe; not reentrant.
std::unique_lock<std::mutex> lock_folder(const std::filesystem::path& folder);
// The lock of the slides folder under `data_dir`.
std::unique_lock<std::mutex> lock_slides_folder(const std::filesystem::path& data_dir);

}  // namespace tovik
