// The identifier of the built-in slide theme used wherever a theme id is missing.
#pragma once

#include <string>

namespace tovik {

// "minimal-light".
std::string default_theme_id();

}  // namespace tovik
