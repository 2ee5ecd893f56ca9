// Whether a test may open a real window: an X display is named and GTK starts on it. Window tests skip
// themselves without one.
#pragma once

#include <gtk/gtk.h>

#include <cstdlib>

namespace tovik {

inline bool window_display_available() {
  // The accessibility bridge keeps strings it never frees, and no window test needs it.
  setenv("NO_AT_BRIDGE", "1", 1);
  // Windows under test draw as the program's own window does (src/app/run.cpp): without the compositing
  // mode, whose GPU path runs on Mesa's software rasteriser here and once took a web process down.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && display[0] != '\0' && gtk_init_check(nullptr, nullptr);
}

}  // namespace tovik
