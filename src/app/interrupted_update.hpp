// At start-up, before anything loads a module or the web-process extension: an update stopped midway is
// brought back to one release, so this program never runs beside folders of another release.
#pragma once

#include <filesystem>

namespace tovik {

// Undoes (or completes) an update of `program` that was stopped between its swaps, and logs what it did;
// a failure is logged and start-up goes on.
void recover_interrupted_update_at_start(const std::filesystem::path& program);

}  // namespace tovik
