// One lock per workspace "slides" folder, so that saves, deletions, restores and generation jobs of one
// workspace do not overwrite each other's changes to the deck index.
#pragma once

#include <filesystem>
#include <mutex>

namespace tovik {

// Holds the lock of the slides folder under `data_dir` (keyed by the canonical data folder) until the
// returned lock is released. Blocks while another holder has it. Thread-safe; not reentrant.
std::unique_lock<std::mutex> lock_slides_folder(const std::filesystem::path& data_dir);

}  // namespace tovik
