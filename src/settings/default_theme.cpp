// The default slide theme's identifier, kept with the settings that fall back to it.
#include "settings/default_theme.hpp"

namespace tovik {

std::string default_theme_id() {
  return "minimal-light";
}

}  // namespace tovik
