// Writing an export to the file the user chose in the save dialog. The page names the file, so only a
// path the dialog granted may be written, and each pick allows one write (platform/save_grants.hpp).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.hpp"

namespace tovik {

// other "export path is empty"; other "export payload too large (…)" when `length` is over
// kMaxExportBytes; invalid_path when the path was not granted (the grant is used up whatever the write's
// outcome); io. The target is replaced whole through a fresh temporary file beside it.
Status write_chosen_export(std::string_view path, std::string_view bytes, std::uint64_t length);

}  // namespace tovik
