// The eight themes that ship with the program; "minimal-light" is the default.
#pragma once

#include <string_view>
#include <vector>

#include "slides/theme.hpp"

namespace tovik {

// Fresh values each call, in their fixed order: minimal-light, minimal-dark, editorial, corporate-blue,
// vibrant-pitch, academic, warm-story, cyber.
std::vector<Theme> built_in_themes();
// Exact comparison, case included.
bool is_built_in_theme_id(std::string_view id);

}  // namespace tovik
