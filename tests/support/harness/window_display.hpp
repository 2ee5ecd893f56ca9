// Whether a test may open a real window: an X display is named and GTK starts on it. Window tests skip
// themselves without one.
#pragma once

#include <gtk/gtk.h>

#include <cstdlib>

namespace tovik {

inline bool window_display_available() {
  // The accessibility bridge keeps strings it never frees, and no window test needs it.
  setenv("NO_AT_BRIDGE", "1", 1);
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && display[0] != '\0' && gtk_init_check(nullptr, nullptr);
}

}  // namespace tovik
