// The default slide theme's identifier.
#include "slides/default_theme.hpp"

namespace tovik {

std::string default_theme_id() {
  return "minimal-light";
}

}  // namespace tovik
