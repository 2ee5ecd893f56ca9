// The floor for the window's start-up: GTK set-up, one WebKit view in a window of the program's size and
// a tiny page that logs "veldaquist: first paint" on its first animation frame, the line the program's
// own page logs. Nothing else: no custom scheme, no bridge, no data folders, no extension.
// Run under an X display with the same environment as the program (bench/window_startup.sh does).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
    "<body><p>Loading…</p><script>requestAnimationFrame(() => "
    "console.info(\"veldaquist: first paint\"));</script></body></html>";

}  // namespace

int main(int argc, char** argv) {
  // The program's own default, so that both sides render the same way unless the caller says otherwise.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  if (!gtk_init_check(&argc, &argv)) return 1;
  WebKitSettings* settings =
      webkit_settings_new_with_settings("enable-write-console-messages-to-stdout", TRUE, nullptr);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
